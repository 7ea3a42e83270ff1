// The "ocr" processing job on a real encrypted capture index with fake engines: what the engine is
// asked, the result draft, the choice of image, and every way the job fails.
#include "app_infra/processing/ocr/ocr_processor_backend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/opened_index.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// An engine that keeps every request it is given and answers each with the same result.
class FakeOcrProvider final : public OcrProvider {
 public:
  // The engine's id and its single canned answer are fixed at construction; every recognize call
  // returns a copy of that answer.
  FakeOcrProvider(std::string id, OcrResult<OcrOutput> answer)
      : id_(std::move(id)), answer_(std::move(answer)) {}

  std::string_view provider() const override { return id_; }
  // The work goes through a static coroutine that takes the shared log, the answer and the request
  // by value, so its frame owns them rather than reaching back through this. As with any asio
  // awaitable, the body does not start until it is awaited, so a request is recorded only on
  // await.
  boost::asio::awaitable<OcrResult<OcrOutput>> recognize(OcrRequest request) const override {
    return answer_request(requests, answer_, std::move(request));
  }

  // The log is public and shared so a test can still read it after the engine is handed to the
  // backend as a shared_ptr to const.
  std::shared_ptr<std::vector<OcrRequest>> requests = std::make_shared<std::vector<OcrRequest>>();

 private:
  static boost::asio::awaitable<OcrResult<OcrOutput>> answer_request(
      std::shared_ptr<std::vector<OcrRequest>> requests, OcrResult<OcrOutput> answer,
      OcrRequest request) {
    requests->push_back(std::move(request));
    co_return answer;
  }

  std::string id_;
  OcrResult<OcrOutput> answer_;
};

// Builds one observation whose box is x 0.1, y 0.2, width 0.3, height 0.4 with confidence 0.9.
// These numbers reappear in the structured payload that the first test expects.
OcrOutput output_of(std::string provider, std::optional<std::string> version,
                    std::string line = "Hello") {
  OcrOutput output;
  output.text = line;
  output.provider = std::move(provider);
  output.observations = {OcrObservation{std::move(line), {0.1, 0.2, 0.3, 0.4}, 0.9F}};
  output.provider_version = std::move(version);
  return output;
}

class OcrJobTest : public ::testing::Test {
 protected:
  // Frame 1 gets the column default for equivalence_status. Frame 2 is stored as 'pending', which
  // the failure test expects the frame reader to refuse.
  void SetUp() override {
    insert_frame(1, "/frames/f.png");
    index_.fixture().exec(
        "INSERT INTO frames(id, session_id, file_path, captured_at, equivalence_status, "
        "created_at, updated_at) VALUES (2, 's1', '/frames/g.png', '2026-01-02T03:04:05Z', "
        "'pending', '2026-01-02T03:04:05Z', '2026-01-02T03:04:05Z')");
  }

  void insert_frame(std::int64_t id, const std::string& file_path) {
    index_.fixture().execute(
        sql::Query("INSERT INTO frames(id, session_id, file_path, captured_at, created_at, "
                   "updated_at) VALUES (?1, 's1', ?2, '2026-01-02T03:04:05Z', "
                   "'2026-01-02T03:04:05Z', '2026-01-02T03:04:05Z')")
            .bind(id)
            .bind(file_path));
  }

  OcrProcessorBackend backend(std::vector<std::shared_ptr<const OcrProvider>> providers) {
    return OcrProcessorBackend::from_provider_arcs(providers);
  }

  // The index is opened lazily on the first run, so a test can insert rows through the fixture
  // before that. Each run wraps the index's pools in a fresh ProcessingStore and drives process()
  // to completion through index_.run.
  AppResult<ProcessingResultDraft> run(const OcrProcessorBackend& backend, ProcessingJob job) {
    if (!opened_) {
      index_.open();
      opened_ = true;
    }
    return index_.run(backend.process(ProcessingStore(index_.pools()), std::move(job)));
  }

  // The subject type "frame" and the processor "ocr" are the values the backend accepts. The
  // payload is passed as raw text, or as nullopt for "no payload".
  static ProcessingJob frame_job(std::int64_t id, std::optional<std::string> payload) {
    return ProcessingJob{"frame", "ocr", std::move(payload), id};
  }

  fixtures::OpenedIndex index_;
  bool opened_ = false;
  // vision_ has no provider version, so its processor_version is just its id. tesseract_ has one,
  // so its processor_version becomes "id:version", for example "tesseract:5.5.2".
  std::shared_ptr<FakeOcrProvider> vision_ = std::make_shared<FakeOcrProvider>(
      "apple_vision", output_of("apple_vision", std::nullopt, "From vision"));
  std::shared_ptr<FakeOcrProvider> tesseract_ =
      std::make_shared<FakeOcrProvider>("tesseract", output_of("tesseract", "5.5.2"));
};

TEST_F(OcrJobTest, WithoutAPayloadThePlatformEngineReadsTheFramesFile) {
  const auto ocr = backend({vision_, tesseract_});
  // With no payload the job goes to the apple_vision engine, even though tesseract is registered
  // as well.
  auto draft = run(ocr, frame_job(1, std::nullopt));
  ASSERT_TRUE(draft) << draft.error().message();
  ASSERT_EQ(vision_->requests->size(), 1u);
  const OcrRequest& request = vision_->requests->front();
  EXPECT_EQ(request.image_path, "/frames/f.png");
  EXPECT_EQ(request.provider, "apple_vision");
  EXPECT_FALSE(request.model_id || request.language);
  EXPECT_TRUE(request.options.empty());
  EXPECT_EQ(draft->result_text, "From vision");
  EXPECT_EQ(draft->processor_version, "apple_vision");
  // The payload wraps the engine's observations with fixed schema, coordinate-space and origin
  // fields. The box is written as x, y, width and height straight from output_of.
  EXPECT_EQ(draft->structured_payload_json,
            R"({"schemaVersion":2,"coordinateSpace":"normalized","coordinateOrigin":"lower_left",)"
            R"("provider":"apple_vision","observations":[{"text":"From vision","confidence":0.9,)"
            R"("boundingBox":{"x":0.1,"y":0.2,"width":0.3,"height":0.4}}]})");
  EXPECT_TRUE(tesseract_->requests->empty());
}

TEST_F(OcrJobTest, TheNamedEngineGetsThePayloadAsFrozenAndItsVersionIsRecorded) {
  const auto ocr = backend({vision_, tesseract_});
  // The language keeps its surrounding blanks and the options object keeps its key and value: the
  // engine gets the payload's fields without trimming.
  auto draft = run(ocr, frame_job(1, R"({"provider":"tesseract","modelId":"tesseract-5.5.2",)"
                                     R"("language":" deu ","options":{"psm":6}})"));
  ASSERT_TRUE(draft) << draft.error().message();
  ASSERT_EQ(tesseract_->requests->size(), 1u);
  const OcrRequest& request = tesseract_->requests->front();
  EXPECT_EQ(request.model_id, "tesseract-5.5.2");
  EXPECT_EQ(request.language, " deu ");
  EXPECT_EQ(nlohmann::json(request.options).dump(), R"({"psm":6})");
  EXPECT_EQ(draft->processor_version, "tesseract:5.5.2");
  EXPECT_EQ(draft->result_text, "Hello");
}

TEST_F(OcrJobTest, OnlyAnExistingFileReplacesTheFramesImageAndTheEngineNeverSeesTheOption) {
  testing::TempDir dir;
  testing::write_file(dir / "source.png", "png");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "source.png", dir / "link.png");
  const std::string file = (dir / "source.png").string();
  struct Case {
    const char* name;
    nlohmann::json value;
    std::string image;
  };
  // The blanks around the first path include a tab, a newline and a no-break space, and all of
  // them are trimmed. A link path is passed through as the link, not resolved. A directory, a
  // missing file, an empty or blank string, a number or null all leave the frame's own path in
  // place.
  const Case cases[] = {
      {"an existing file with blanks around it", " \t" + file + "\u00a0\n", file},
      {"a link to a file", (dir / "link.png").string(), (dir / "link.png").string()},
      {"a directory", (dir / "folder").string(), "/frames/f.png"},
      {"a missing file", (dir / "missing.png").string(), "/frames/f.png"},
      {"an empty text", "", "/frames/f.png"},
      {"blanks only", "  ", "/frames/f.png"},
      {"a number", 42, "/frames/f.png"},
      {"null", nullptr, "/frames/f.png"},
  };
  const auto ocr = backend({vision_});
  // One backend is reused across the cases, so back() is the request made by the current case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json payload = {{"provider", "apple_vision"},
                              {"options", {{"zarvoSourceImagePath", c.value}, {"tileRows", 2}}}};
    auto draft = run(ocr, frame_job(1, payload.dump()));
    ASSERT_TRUE(draft) << draft.error().message();
    const OcrRequest& request = vision_->requests->back();
    EXPECT_EQ(request.image_path, c.image);
    // zarvoSourceImagePath is removed from the options whether or not it was used, while tileRows
    // passes through untouched.
    EXPECT_EQ(nlohmann::json(request.options).dump(), R"({"tileRows":2})");
  }
}

TEST_F(OcrJobTest, EachFailureEndsTheJobWithItsOwnError) {
  OcrOutput not_utf8 = output_of("tesseract", std::nullopt, "bad \xFF");
  auto failing = std::make_shared<FakeOcrProvider>("tesseract", OcrError::Provider("boom"));
  auto unwritable = std::make_shared<FakeOcrProvider>("tesseract", not_utf8);
  struct Case {
    const char* name;
    std::shared_ptr<FakeOcrProvider> engine;
    ProcessingJob job;
    AppInfraError::Kind kind;
    std::string message;  // the whole message, or its start when it ends in "..."
    std::size_t engine_calls;
  };
  // The cases are ordered to expose the order of the checks. The subject type is compared
  // case-sensitively, and the error names the job's processor string, not "ocr". Frame 404 with an
  // unreadable payload still fails as FrameNotFound, so the frame is looked up before the payload
  // is parsed. Engine ids are matched case-sensitively. The non-UTF-8 text ("\xFF") fails only
  // when the structured payload is written, after the engine has been called once.
  const Case cases[] = {
      {"a subject type in another case, named with the job's own processor", failing,
       ProcessingJob{"Frame", "ocr-queue", std::nullopt, 1},
       AppInfraError::Kind::UnsupportedSubject,
       "processor 'ocr-queue' does not support subject type 'Frame'", 0},
      {"an empty subject type", failing, ProcessingJob{"", "ocr", std::nullopt, 1},
       AppInfraError::Kind::UnsupportedSubject, "processor 'ocr' does not support subject type ''",
       0},
      {"a missing frame is found before the payload is read", failing, frame_job(404, "null"),
       AppInfraError::Kind::FrameNotFound, "frame 404 was not found", 0},
      {"a frame row the reader refuses", failing, frame_job(2, std::nullopt),
       AppInfraError::Kind::InvalidFrameEquivalenceStatus,
       "invalid frame equivalence status: pending", 0},
      {"an unreadable payload", failing, frame_job(1, "null"), AppInfraError::Kind::Ocr,
       "ocr engine error: json error: invalid type: null, expected struct "
       "LegacyAppleVisionPayload...",
       0},
      {"an engine id that differs only in case", failing,
       frame_job(1, R"({"provider":"Apple_Vision"})"), AppInfraError::Kind::Ocr,
       "ocr engine error: ocr provider is not registered for 'Apple_Vision'", 0},
      {"the engine fails", failing, frame_job(1, R"({"provider":"tesseract"})"),
       AppInfraError::Kind::Ocr, "ocr engine error: ocr provider error: boom", 1},
      {"the structured payload cannot be written", unwritable,
       frame_job(1, R"({"provider":"tesseract"})"), AppInfraError::Kind::Ocr,
       "ocr engine error: json error: ...", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ocr = backend({c.engine});
    // Some cases share the failing engine, so each case counts only the requests added during its
    // own run.
    const std::size_t calls_before = c.engine->requests->size();
    auto draft = run(ocr, c.job);
    ASSERT_FALSE(draft);
    EXPECT_EQ(draft.error().kind(), c.kind);
    const std::string message = draft.error().message();
    if (c.message.ends_with("...")) {
      // rfind(prefix, 0) == 0 means the message starts with the text before "...". This is used
      // where the rest of the message comes from the JSON reader.
      EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(c.engine->requests->size() - calls_before, c.engine_calls);
  }
}

TEST_F(OcrJobTest, ALaterEngineWithTheSameIdReplacesTheEarlierAndNothingRunsUntilAwaited) {
  auto second = std::make_shared<FakeOcrProvider>("apple_vision",
                                                  output_of("apple_vision", "14.4", "second"));
  // The engines are keyed by id, so the later "apple_vision" overrides the earlier one while
  // tesseract_ stays.
  const auto ocr = backend({vision_, tesseract_, second});
  EXPECT_EQ(ocr.processor(), "ocr");
  EXPECT_EQ(ocr.find_provider("apple_vision"), second);
  // The index is opened by hand because the bare process() call below needs the pools before run()
  // has been used.
  index_.open();
  opened_ = true;
  { auto never_awaited = ocr.process(ProcessingStore(index_.pools()), frame_job(1, std::nullopt)); }
  EXPECT_TRUE(second->requests->empty());
  auto draft = run(ocr, frame_job(1, std::nullopt));
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->result_text, "second");
  // The version "14.4" of the replacing engine gives "apple_vision:14.4", which shows the later
  // engine did the work.
  EXPECT_EQ(draft->processor_version, "apple_vision:14.4");
  EXPECT_TRUE(vision_->requests->empty());
}

}  // namespace
}  // namespace zarvo
