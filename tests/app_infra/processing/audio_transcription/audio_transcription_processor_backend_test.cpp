// The "audio_transcription" job on a real capture index with a scripted engine: the order of its
// refusals, the request the engine receives, the draft, and how engine errors are reported.
#include "app_infra/processing/audio_transcription/audio_transcription_processor_backend.h"

#include <gtest/gtest.h>

#include <array>

#include "fixtures/opened_index.h"

namespace zarvo {
namespace {

// An engine that answers with a fixed result and keeps the last request it was given.
class ScriptedProvider final : public TranscriptionProvider {
 public:
  // The id is what the backend matches against the payload's provider. The same answer, success or
  // error, is returned on every call.
  ScriptedProvider(std::string id, TranscriptionResult<TranscriptionOutput> answer)
      : id_(std::move(id)), answer_(std::move(answer)) {}
  std::string_view provider() const override { return id_; }
  boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> transcribe(
      TranscriptionRequest request) const override {
    // The request is kept before answering. An empty last_request therefore proves transcribe was
    // never reached.
    last_request = std::move(request);
    co_return answer_;
  }
  // Mutable because transcribe is const but must still record the request.
  mutable std::optional<TranscriptionRequest> last_request;

 private:
  std::string id_;
  TranscriptionResult<TranscriptionOutput> answer_;
};

// The text keeps its surrounding spaces, which shows the draft passes it on untrimmed. The
// version, when present, feeds the processor version.
TranscriptionOutput spoken_output(std::optional<std::string> version) {
  TranscriptionOutput output;
  output.text = " hello ";
  output.metadata.provider = "local_whisper";
  output.metadata.model_id = "base";
  output.metadata.language = "en";
  output.metadata.segments = {{0, 500, "hello", 0.5F}};
  output.provider_version = std::move(version);
  return output;
}

// The option keys are written as zeta, alpha, modelPath, so the sorted order the engine receives
// shows up as different from the payload's order.
constexpr const char* kPayload =
    R"({"provider":"local_whisper","modelId":"base","language":"en",)"
    R"("options":{"zeta":1,"alpha":"a","modelPath":"/models/ggml.bin"}})";

class AudioTranscriptionJobTest : public ::testing::Test {
 protected:
  // Segment 4 is inserted before the index opens. Its path contains a space, which must reach the
  // engine unchanged. Job ids default to 4 to match it.
  AudioTranscriptionJobTest() {
    index_.fixture().exec(
        "INSERT INTO audio_segments(id, source_kind, source_session_id, segment_index, file_path, "
        "started_at, ended_at, created_at, updated_at) VALUES (4, 'microphone', 's', 0, "
        "'/recordings/a b.m4a', '2026-01-02T03:04:05Z', '2026-01-02T03:05:05Z', "
        "'2026-01-02T03:05:05Z', '2026-01-02T03:05:05Z')");
    index_.open();
  }
  // Each run builds a ProcessingStore over the opened index's pools and awaits the backend's
  // process on it.
  AppResult<ProcessingResultDraft> run(const ProcessorBackend& backend, ProcessingJob job) {
    return index_.run(backend.process(ProcessingStore(index_.pools()), std::move(job)));
  }
  // The processor name "queued_name" is the one refusal messages quote, not the backend's own
  // name.
  static ProcessingJob job(std::optional<std::string> payload, std::int64_t id = 4,
                           std::string subject_type = "audio_segment") {
    return ProcessingJob{std::move(subject_type), "queued_name", std::move(payload), id};
  }
  // The backend is built from a single-element array of providers.
  static AudioTranscriptionProcessorBackend backend_with(
      std::shared_ptr<const TranscriptionProvider> provider) {
    const std::array<std::shared_ptr<const TranscriptionProvider>, 1> providers{
        std::move(provider)};
    return AudioTranscriptionProcessorBackend::from_provider_arcs(providers);
  }

  fixtures::OpenedIndex index_;
};

// processor_version is "provider:version" when the engine reports a version, with the version's
// spaces kept as they are, and just the provider otherwise. The structured payload uses a fixed
// key order and always includes an empty words array.
TEST_F(AudioTranscriptionJobTest, DraftCarriesTranscriptPayloadAndVersionFromTheEngine) {
  struct Case {
    std::optional<std::string> version;
    const char* processor_version;
  };
  const Case cases[] = {{"ggml-1.5: build 7 ", "local_whisper:ggml-1.5: build 7 "},
                        {std::nullopt, "local_whisper"}};
  for (const auto& c : cases) {
    auto engine = std::make_shared<ScriptedProvider>("local_whisper", spoken_output(c.version));
    auto draft = run(backend_with(engine), job(kPayload));
    ASSERT_TRUE(draft) << draft.error().message();
    EXPECT_EQ(draft->result_text, " hello ");
    EXPECT_EQ(draft->processor_version, c.processor_version);
    EXPECT_EQ(draft->structured_payload_json,
              R"({"provider":"local_whisper","modelId":"base","language":"en","segments":)"
              R"([{"startMs":0,"endMs":500,"text":"hello","confidence":0.5}],"words":[]})");

    ASSERT_TRUE(engine->last_request);
    const auto& request = *engine->last_request;
    EXPECT_EQ(request.audio_path, "/recordings/a b.m4a");
    EXPECT_EQ(request.provider, "local_whisper");
    EXPECT_EQ(request.model_id, "base");
    EXPECT_EQ(request.language, "en");
    std::vector<std::string> keys;
    for (const auto& [key, value] : request.options) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "modelPath", "zeta"}));
  }
}

// The checks run in this order: the subject type must match exactly, case included, before the
// segment is looked up. A missing segment 9 outranks a missing payload. Payload presence is
// checked before parsing, and parsing before the provider lookup, which is also case-sensitive.
TEST_F(AudioTranscriptionJobTest, RefusalsComeInOrderBeforeTheEngineRuns) {
  struct Case {
    const char* name;
    ProcessingJob job;
    const char* message;
  };
  const Case cases[] = {
      {"subject type differs in case", job(kPayload, 4, "Audio_segment"),
       "processor 'queued_name' does not support subject type 'Audio_segment'"},
      {"empty subject type", job(kPayload, 4, ""),
       "processor 'queued_name' does not support subject type ''"},
      {"missing segment outranks a missing payload", job(std::nullopt, 9),
       "audio segment 9 was not found"},
      {"no payload", job(std::nullopt),
       "audio transcription error: audio transcription job is missing frozen provider/model "
       "payload"},
      {"payload without language", job(R"({"provider":"local_whisper"})"),
       "json error: missing field `language` at line 1 column 28"},
      {"engine ids are case-sensitive", job(R"({"provider":"Local_Whisper","language":"en"})"),
       "audio transcription error: audio transcription provider is not registered for "
       "'Local_Whisper'"},
  };
  for (const auto& c : cases) {
    auto engine = std::make_shared<ScriptedProvider>("local_whisper", spoken_output(std::nullopt));
    auto draft = run(backend_with(engine), c.job);
    ASSERT_FALSE(draft) << c.name;
    EXPECT_EQ(draft.error().message(), c.message) << c.name;
    // In every refusal the engine was never asked.
    EXPECT_FALSE(engine->last_request) << c.name;
  }
}

// Failed and InvalidRequest keep the "audio transcription error:" prefix under the
// AudioTranscription kind. Both unavailable variants map to AudioTranscriptionUnavailable, and
// their message is a fixed sentence followed by the engine's text.
TEST_F(AudioTranscriptionJobTest, EngineErrorsMapByKindAndUnavailableKeepsOnlyTheEngineText) {
  struct Case {
    TranscriptionError error;
    AppInfraError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {TranscriptionError::Failed("decoder crashed"), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: audio transcription failed: decoder crashed"},
      {TranscriptionError::InvalidRequest("bad model"), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: invalid transcription request: bad model"},
      {TranscriptionError::Unavailable("no runtime"),
       AppInfraError::Kind::AudioTranscriptionUnavailable,
       "audio transcription provider is temporarily unavailable: no runtime"},
      {TranscriptionError::TemporarilyUnavailable("busy"),
       AppInfraError::Kind::AudioTranscriptionUnavailable,
       "audio transcription provider is temporarily unavailable: busy"},
  };
  for (const auto& c : cases) {
    auto engine = std::make_shared<ScriptedProvider>("local_whisper", c.error);
    auto draft = run(backend_with(engine), job(kPayload));
    ASSERT_FALSE(draft) << c.message;
    EXPECT_EQ(draft.error().kind(), c.kind) << c.message;
    EXPECT_EQ(draft.error().message(), c.message);
  }
}

// Segment text of ill-formed UTF-8 cannot be written as JSON, so the job fails with a Json error
// instead of producing a draft.
TEST_F(AudioTranscriptionJobTest, UnwritablePayloadFailsAsJsonNotAsABrokenDraft) {
  auto output = spoken_output(std::nullopt);
  output.metadata.segments[0].text = "\xC3";
  auto engine = std::make_shared<ScriptedProvider>("local_whisper", output);
  auto draft = run(backend_with(engine), job(kPayload));
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().kind(), AppInfraError::Kind::Json);
}

// With two engines under one id, the later one wins the registration. The version "second" shows
// this, and the first engine is never called. The backend's own processor name is
// "audio_transcription".
TEST_F(AudioTranscriptionJobTest, LaterEngineWithTheSameIdReplacesTheEarlier) {
  auto first = std::make_shared<ScriptedProvider>("local_whisper", spoken_output("first"));
  auto second = std::make_shared<ScriptedProvider>("local_whisper", spoken_output("second"));
  const std::array<std::shared_ptr<const TranscriptionProvider>, 2> providers{first, second};
  const auto backend = AudioTranscriptionProcessorBackend::from_provider_arcs(providers);
  EXPECT_EQ(backend.processor(), "audio_transcription");
  auto draft = run(backend, job(kPayload));
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->processor_version, "local_whisper:second");
  EXPECT_FALSE(first->last_request);
}

}  // namespace
}  // namespace zarvo
