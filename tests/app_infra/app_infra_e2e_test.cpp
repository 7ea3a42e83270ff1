// The read-only open of a capture index end to end: an encrypted index with screen and audio
// captures, opened as a brokered request opens it, searched, and read through the record queries.
#include <gtest/gtest.h>

#include "app_infra/app_infra.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using fixtures::audio_document;
using fixtures::screen_document;

// Only key lookup is redirected, to the fixture's key directory; the other brokered-reader
// settings keep their defaults.
BrokeredReaderSettings key_dir_settings(const fs::path& key_dir) {
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = key_dir;
  return settings;
}

void fill_captures(const fixtures::CaptureIndexFixture& fixture) {
  // Frames 1 and 2 show the same screen (same workspace, matching proofs); frame 3 another.
  for (int frame = 1; frame <= 3; ++frame) {
    auto d = screen_document(frame, frame, frame == 3 ? "report archive" : "quarterly report draft",
                             "2026-04-01T09:00:0" + std::to_string(frame) + "Z");
    d.frame.session_id = "screen-1";
    d.frame.file_path = "/cap/.rec-segment-1/frames/" + std::to_string(frame) + ".png";
    if (frame != 3) {
      d.frame.equivalence_status = "ready";
      d.frame.equivalence_hint = "h";
      d.frame.equivalence_version = 1;
      d.frame.equivalence_proof = sql::Blob(1024, 42);
    }
    // All three frames carry the same snapshot, which the search reads for the URL and get_frame
    // reads for the app name.
    d.frame.metadata_snapshot_json = R"({"appName":"Numbers","browserUrl":"https://intra/q3"})";
    fixtures::insert_screen_document(fixture, d);
  }
  // One recording: two passages 1.5 s apart form one result, aligned with the screen.
  auto first = audio_document(10, 7, "the report is late", 0, 1000);
  // The recording's offset 0 falls at 09:00:02, the timestamp of frame 2, which is why the passage
  // aligns with frame 2 rather than frame 1.
  first.segment.started_at = "2026-04-01T09:00:02Z";
  first.segment.capture_segment_id = 70;
  // The second passage reuses segment 7's row instead of inserting it again, so both passages
  // belong to one segment and merge into one audio result.
  auto second = audio_document(11, 7, "report tomorrow", 2500, 4000);
  second.segment = first.segment;
  second.insert_segment = false;
  fixtures::insert_audio_document(fixture, first);
  fixtures::insert_audio_document(fixture, second);
  // These rows link capture segment 70 to capture session cap-1, whose screen source is screen-1,
  // the session of all three frames.
  fixture.exec(
      "INSERT INTO capture_segments(id, capture_session_id) VALUES (70, 'cap-1');"
      "INSERT INTO capture_sessions(id, capture_session_id, screen_source_session_id, "
      "microphone_source_session_id) VALUES (1, 'cap-1', 'screen-1', 'mic-session');");
  // These rows are read back later: a processing result on frame 1, and a speaker turn on segment
  // 7 attributed to cluster 3.
  fixtures::insert_processing_result(fixture, 5, "frame", 1, std::string("quarterly report"));
  fixtures::insert_speaker_cluster(fixture, 3, std::nullopt, std::nullopt);
  fixtures::insert_speaker_turn(fixture, 4, 7, 3);
}

// The one test that opens an index whose key SQLCipher derives from the passphrase, as the desktop
// app's keys are; elsewhere the fixtures hand SQLCipher the key itself.
TEST(AppInfraEndToEnd, OpensSearchesAndReadsAnEncryptedIndex) {
  fixtures::OpenedIndex index({.key = fixtures::kDerivedKeyPassphrase});
  fill_captures(index.fixture());
  // The fixture's own connection is closed first, so the index is reached only through the
  // read-only facade.
  index.fixture().close();
  auto infra = index.run(AppInfra::initialize_read_only(
      index.fixture().save_dir(), key_dir_settings(index.fixture().key_dir())));
  ASSERT_TRUE(infra) << infra.error().message();

  // "report" matches all three frames. Frames 1 and 2 merge into one result with two hits, and
  // frame 3 stays alone, which makes two frame results.
  auto response = index.run(infra->search_capture({.query = "report"}));
  ASSERT_TRUE(response) << response.error().message();
  ASSERT_EQ(response->frames.size(), 2u);
  const auto equal_screens = std::find_if(response->frames.begin(), response->frames.end(),
                                          [](const auto& f) { return f.hit_count == 2; });
  ASSERT_NE(equal_screens, response->frames.end());
  // The merged result spans from frame 1's timestamp to frame 2's.
  EXPECT_EQ(equal_screens->started_at, "2026-04-01T09:00:01Z");
  EXPECT_EQ(equal_screens->ended_at, "2026-04-01T09:00:02Z");
  EXPECT_EQ(equal_screens->url, "https://intra/q3");
  EXPECT_NE(equal_screens->snippet.find("<mark>report</mark>"), std::string::npos);
  ASSERT_EQ(response->audio.size(), 1u);
  // The id names segment 7 and the span from the first passage's 0 ms start to the second
  // passage's 4000 ms end.
  EXPECT_EQ(response->audio[0].id, "audio:7:0-4000");
  ASSERT_TRUE(response->audio[0].aligned_frame);
  EXPECT_EQ(response->audio[0].aligned_frame->id, 2);  // on screen when the passage began
  // The snapshot document is 11, the later passage, not 10.
  EXPECT_EQ(response->snapshot_document_id, 11);

  auto frame = index.run(infra->get_frame(1));
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->metadata->app_name, "Numbers");
  auto results = index.run(
      infra->processing_store().list_processing_results_for_subject(ProcessingSubject::frame(1)));
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].result_text, "quarterly report");
  auto turns = index.run(infra->processing_store().list_speaker_turns_for_audio_segment(7));
  ASSERT_TRUE(turns);
  EXPECT_EQ(turns->size(), 1u);

  // Even a read-only facade registers these processors.
  const auto& registry = infra->processing_runtime().registry;
  for (const char* name : {"ocr", "audio_transcription", "system_audio_speech_activity"}) {
    EXPECT_NE(registry.find(name), nullptr) << name;
  }
}

TEST(AppInfraEndToEnd, SaveDirectoryWithoutIndexWritesIdentityAndKeyThenFailsToOpen) {
  testing::TempDir dir;
  const fs::path save_dir = dir / "new/save";
  testing::IoRunner runner;
  auto infra = runner.run(AppInfra::initialize_read_only(save_dir, key_dir_settings(dir / "keys")));
  ASSERT_FALSE(infra);
  ASSERT_NE(infra.error().sql_error(), nullptr) << infra.error().message();
  EXPECT_EQ(infra.error().sql_error()->code, 14);
  EXPECT_TRUE(fs::is_directory(save_dir / "db"));
  const std::string identity = testing::read_file(save_dir / "db" / "capture-index.json");
  const auto id_at = identity.find("zarvo-index-");
  ASSERT_NE(id_at, std::string::npos);
  const std::string index_id = identity.substr(id_at, 12 + 32);
  EXPECT_EQ(testing::read_file(dir / "keys" / (index_id + ".key")).size(), 64u);
  EXPECT_FALSE(fs::exists(save_dir / "db" / "app.sqlite3"));
}

}  // namespace
}  // namespace zarvo
