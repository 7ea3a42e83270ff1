// The audio segment queries on a real encrypted capture index.
#include "app_infra/audio_segments/audio_segment_store.h"

#include <gtest/gtest.h>

#include "fixtures/opened_index.h"

namespace zarvo {
namespace {

class AudioSegmentStoreTest : public ::testing::Test {
 protected:
  // Segments 1 and 2 are back-to-back microphone segments of session m1, and 2 stores its kind as
  // "mic". Segment 3 is system audio starting at 10:10. Segment 4, of session m2, ends at
  // 09:59:59, just before the queried range.
  void SetUp() override {
    index_.fixture().exec(
        "INSERT INTO audio_segments(id, source_kind, source_session_id, segment_index, file_path, "
        "started_at, ended_at, created_at, updated_at) VALUES "
        "(1, 'microphone', 'm1', 0, '/a/1.m4a', '2026-01-01T10:00:00Z', '2026-01-01T10:05:00Z', "
        "'t', 't'),"
        "(2, 'mic', 'm1', 1, '/a/2.m4a', '2026-01-01T10:05:00Z', '2026-01-01T10:10:00Z', 't', 't'),"
        "(3, 'system_audio', 's1', 0, '/a/3.m4a', '2026-01-01T10:10:00Z', "
        "'2026-01-01T10:15:00Z', 't', 't'),"
        "(4, 'microphone', 'm2', 0, '/a/4.m4a', '2026-01-01T09:00:00Z', "
        "'2026-01-01T09:59:59Z', 't', 't');");
    // The rows are inserted through the fixture before the index is opened for the store.
    index_.open();
    store_ = std::make_unique<AudioSegmentStore>(index_.pools());
  }
  // Returns the ids of segments overlapping 10:00 to 10:10 under the given filters. A failed query
  // is reported as a test failure and yields an empty list.
  std::vector<std::int64_t> ids(std::optional<AudioSegmentSourceKind> kind,
                                std::optional<std::string> session = std::nullopt) {
    auto segments = index_.run(store_->list_overlapping_range(
        "2026-01-01T10:00:00Z", "2026-01-01T10:10:00Z", kind, std::move(session)));
    EXPECT_TRUE(segments) << segments.error().message();
    std::vector<std::int64_t> out;
    if (segments) {
      for (const auto& s : *segments) out.push_back(s.id);
    }
    return out;
  }
  fixtures::OpenedIndex index_;
  std::unique_ptr<AudioSegmentStore> store_;
};

TEST_F(AudioSegmentStoreTest, OverlapIncludesTouchingEndsAndFiltersByStoredText) {
  struct Case {
    std::optional<AudioSegmentSourceKind> kind;
    std::optional<std::string> session;
    std::vector<std::int64_t> expected;
  };
  // Segment 4 ends one second before the range, so it appears in no case.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {1, 2, 3}},                  // 3 starts exactly at the range end
      {AudioSegmentSourceKind::Microphone, std::nullopt, {1}},  // "mic" is not matched
      {AudioSegmentSourceKind::SystemAudio, std::nullopt, {3}},
      {std::nullopt, std::string("m1"), {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.kind, c.session), c.expected);
}

// The stored kind "mic" is not a known kind and reads back as Microphone. A missing id is a
// success with no value, not an error.
TEST_F(AudioSegmentStoreTest, LookupReadsUnknownKindsAsMicrophone) {
  auto segment = index_.run(store_->get(2));
  ASSERT_TRUE(segment && *segment);
  EXPECT_EQ((*segment)->source_kind, AudioSegmentSourceKind::Microphone);
  auto absent = index_.run(store_->get(42));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace zarvo
