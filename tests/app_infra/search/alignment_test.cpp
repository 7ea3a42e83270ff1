// Alignment of audio results with the frame on screen when the heard passage began.
#include "app_infra/search/alignment.h"

#include <gtest/gtest.h>

#include "fixtures/opened_index.h"

namespace zarvo::search {
namespace {

class AlignmentTest : public ::testing::Test {
 protected:
  void frame(std::int64_t id, const std::string& session, const std::string& captured_at) {
    index_.fixture().execute(
        sql::Query("INSERT INTO frames(id, session_id, file_path, captured_at, created_at, "
                   "updated_at) VALUES (?1, ?2, '/f', ?3, 't', 't')")
            .bind(id)
            .bind(session)
            .bind(captured_at));
  }
  AudioSearchResult result(const std::string& started_at, std::optional<std::int64_t> capture,
                           std::string source_session = "mic-1",
                           AudioSegmentSourceKind kind = AudioSegmentSourceKind::Microphone) {
    AudioSearchResult r;
    r.started_at = started_at;
    r.segment.source_session_id = std::move(source_session);
    r.segment.source_kind = kind;
    r.segment.capture_segment_id = capture;
    return r;
  }
  std::optional<std::int64_t> aligned(AudioSearchResult r) {
    std::vector<AudioSearchResult> page{std::move(r)};
    auto done = index_.run(align_audio_results(index_.pools().read_pool, page));
    EXPECT_TRUE(done) << done.error().message();
    if (!page[0].aligned_frame) return std::nullopt;
    return page[0].aligned_frame->id;
  }
  fixtures::OpenedIndex index_;
};

TEST_F(AlignmentTest, PastWinsOverFutureWithinTenSecondsInclusive) {
  index_.fixture().exec(
      "INSERT INTO capture_segments(id, capture_session_id) VALUES (1, 'cap');"
      "INSERT INTO capture_sessions(id, capture_session_id, screen_source_session_id, "
      "microphone_source_session_id) VALUES (1, 'cap', 'screen-1', 'mic-1');");
  frame(1, "screen-1", "2026-03-01T10:00:00Z");  // exactly t - 10 s
  frame(2, "screen-1", "2026-03-01T10:00:20Z");  // exactly t + 10 s
  frame(3, "screen-1", "2026-03-01T10:01:00Z");  // t2 - 3 s
  frame(4, "screen-1", "2026-03-01T10:01:04Z");  // t2 + 1 s
  frame(5, "screen-1", "2026-03-01T10:02:00Z");  // two frames at one time
  frame(6, "screen-1", "2026-03-01T10:02:00Z");
  frame(7, "screen-1", "2026-03-01T10:03:11Z");  // t + 11 s only
  index_.open();
  struct Case {
    const char* start;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"2026-03-01T10:00:10Z", 1},             // the lower bound is inclusive
      {"2026-03-01T09:59:50Z", 1},             // the upper bound is inclusive too
      {"2026-03-01T10:00:11Z", 2},             // nothing in the past 10 s; 9 s ahead
      {"2026-03-01T10:01:03Z", 3},             // t - 3 s beats t + 1 s
      {"2026-03-01T10:02:00Z", 6},             // equal times in the past: the higher id
      {"2026-03-01T10:01:59Z", 5},             // equal times in the future: the lower id
      {"2026-03-01T10:03:00Z", std::nullopt},  // t + 11 s is out of reach
  };
  for (const auto& c : cases) EXPECT_EQ(aligned(result(c.start, 1)), c.expected) << c.start;
}

TEST_F(AlignmentTest, FallsBackToTheAudioSessionsCaptureAndThenToTheSegmentsOwnSession) {
  index_.fixture().exec(
      "INSERT INTO capture_segments(id, capture_session_id) VALUES (1, 'blank');"
      "INSERT INTO capture_sessions(id, capture_session_id, screen_source_session_id, "
      "microphone_source_session_id, system_audio_source_session_id) VALUES "
      "(1, 'blank', '   ', 'mic-1', 'sys-1'),"
      "(2, 'other', 'screen-old', NULL, 'sys-1'),"
      "(3, 'other2', 'screen-new', NULL, 'sys-1');");
  frame(1, "screen-new", "2026-03-01T10:00:00Z");
  frame(2, "own-session", "2026-03-01T10:00:00Z");
  index_.open();
  // A blank screen session counts as none; the system-audio session then finds the newest row.
  EXPECT_EQ(
      aligned(result("2026-03-01T10:00:05Z", 1, "sys-1", AudioSegmentSourceKind::SystemAudio)), 1);
  // No capture session at all: the segment's own recording session is still searched.
  EXPECT_EQ(aligned(result("2026-03-01T10:00:05Z", std::nullopt, "own-session")), 2);
}

TEST_F(AlignmentTest, UnwritableBoundsFailTheAlignment) {
  index_.open();
  std::vector<AudioSearchResult> page{result("9999-12-31T23:59:55Z", std::nullopt),
                                      result("not a time", std::nullopt)};
  for (auto& r : page) {
    std::vector<AudioSearchResult> one{r};
    auto done = index_.run(align_audio_results(index_.pools().read_pool, one));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), AppInfraError::Kind::FrameBatchFinalize)
        << done.error().message();
  }
}

}  // namespace
}  // namespace zarvo::search
