// What speaker-filtered answers attach: the filtered speaker's turns per recording, and the
// coverage counts over a range, including recordings whose stored times sort inside the range as
// text while their instants lie outside it.
#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_infra/brokered_access/speakers/opened_infra.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"

namespace zarvo {
namespace {

using search::SearchDateRangeRefinement;
using search::SearchSpeakerRefinement;

// People: Ada (1) and Grace (2). Voices: 10 linked to Ada by hand, 11 only recognized as Ada,
// 12 linked to Grace though recognized as Ada, 13 unnamed, 14 linked to a person without profile.
// Recordings on 2026-04-10, UTC:
//   1 09:00–09:05  Ada (10) at 2000 "  late  ", 0 "early", 3000 blank; voice 13 at 1000 "x"
//   2 10:00–10:05  voice 11 "recognized"; voice 12 "grace"
//   3 11:00–11:05  no turns
//   4 11:10–11:15  voice 13 only
//   5 11:20–11:25  voice 14 only
void build_who_spoke(const fixtures::CaptureIndexFixture& f) {
  const auto recording = [&](std::int64_t id, std::string start, std::string end) {
    fixtures::insert_audio_segment(f, {.id = id,
                                       .started_at = "2026-04-10T" + start + "Z",
                                       .ended_at = "2026-04-10T" + end + "Z"});
  };
  recording(1, "09:00:00", "09:05:00");
  recording(2, "10:00:00", "10:05:00");
  recording(3, "11:00:00", "11:05:00");
  recording(4, "11:10:00", "11:15:00");
  recording(5, "11:20:00", "11:25:00");
  fixtures::insert_person_profile(f, {.id = 1, .display_name = "Ada"});
  fixtures::insert_person_profile(f, {.id = 2, .display_name = "Grace"});
  fixtures::insert_speaker_cluster(f, {.id = 10, .person_id = 1});
  fixtures::insert_speaker_cluster(f, {.id = 11, .recognition_person_id = 1});
  fixtures::insert_speaker_cluster(f, {.id = 12, .person_id = 2, .recognition_person_id = 1});
  fixtures::insert_speaker_cluster(f, {.id = 13});
  fixtures::insert_speaker_cluster(f, {.id = 14, .person_id = 99});
  const auto turn = [&](std::int64_t id, std::int64_t segment, std::int64_t cluster,
                        std::int64_t start, std::optional<std::string> text) {
    fixtures::insert_speaker_turn(f, {.id = id,
                                      .audio_segment_id = segment,
                                      .cluster_id = cluster,
                                      .start_ms = start,
                                      .end_ms = start + 1000,
                                      .transcript_text = std::move(text)});
  };
  turn(1, 1, 10, 2000, "  late  ");
  turn(2, 1, 10, 0, "early");
  turn(3, 1, 10, 3000, " \t ");
  turn(4, 1, 13, 1000, "x");
  turn(5, 2, 11, 0, "recognized");
  turn(6, 2, 12, 1000, "grace");
  turn(7, 4, 13, 0, "alone");
  turn(8, 5, 14, 0, "linked");
}

class SpeakerFilterReads : public ::testing::Test {
 protected:
  void SetUp() override {
    build_who_spoke(index_.fixture());
    auto infra = testing::open_infra(index_);
    ASSERT_TRUE(infra) << infra.error().message();
    infra_.emplace(std::move(*infra));
  }

  SpeakerTurnsBySegment turns(SearchSpeakerRefinement speaker, std::vector<std::int64_t> ids) {
    auto read = index_.run(speaker_matched_turns_for_segments(*infra_, speaker, std::move(ids)));
    if (!read) throw std::runtime_error(read.error().message());
    return *read;
  }
  BrokerSpeakerCoverage coverage(SearchSpeakerRefinement speaker,
                                 std::optional<SearchDateRangeRefinement> range) {
    auto read = index_.run(speaker_coverage(*infra_, speaker, std::move(range)));
    if (!read) throw std::runtime_error(read.error().message());
    return *read;
  }

  fixtures::OpenedIndex index_;
  std::optional<AppInfra> infra_;
};

TEST_F(SpeakerFilterReads, MatchedTurnsFollowLinksThenRecognitionAndKeepOnlyTextInStartOrder) {
  const std::vector<std::int64_t> all = {1, 2, 3, 4, 5};
  EXPECT_EQ(turns(SearchSpeakerRefinement::person(1), all),
            (SpeakerTurnsBySegment{
                {1, {{std::nullopt, 0, 1000, "early"}, {std::nullopt, 2000, 3000, "late"}}},
                {2, {{std::nullopt, 0, 1000, "recognized"}}}}));
  EXPECT_EQ(turns(SearchSpeakerRefinement::cluster(13), all),
            (SpeakerTurnsBySegment{{1, {{std::nullopt, 1000, 2000, "x"}}},
                                   {4, {{std::nullopt, 0, 1000, "alone"}}}}));
  // Only the listed recordings are read.
  EXPECT_EQ(turns(SearchSpeakerRefinement::cluster(13), {4}),
            (SpeakerTurnsBySegment{{4, {{std::nullopt, 0, 1000, "alone"}}}}));
  EXPECT_TRUE(turns(SearchSpeakerRefinement::person(1), {}).empty());
}

TEST_F(SpeakerFilterReads, CoverageCountsUnnamedVoicesWithoutTheSpeakerAndRecordingsWithoutTurns) {
  // Unnamed voices: recording 4 (voice 13 alone); recording 1 also has voice 13 but Ada spoke
  // there. Recording 5's voice is linked (to a missing person), so it is not unnamed.
  EXPECT_EQ(coverage(SearchSpeakerRefinement::person(1), std::nullopt),
            (BrokerSpeakerCoverage{1, 1}));
  EXPECT_EQ(coverage(SearchSpeakerRefinement::cluster(13), std::nullopt),
            (BrokerSpeakerCoverage{0, 1}));
  // A range that holds recordings 3 and 4 only; touching ends count.
  EXPECT_EQ(coverage(SearchSpeakerRefinement::person(1),
                     SearchDateRangeRefinement{"2026-04-10T11:05:00Z", "2026-04-10T11:10:00Z"}),
            (BrokerSpeakerCoverage{1, 1}));
  EXPECT_EQ(coverage(SearchSpeakerRefinement::person(1),
                     SearchDateRangeRefinement{"2026-04-11T00:00:00Z", "2026-04-11T01:00:00Z"}),
            (BrokerSpeakerCoverage{0, 0}));
}

TEST(SpeakerCoverage, RecordingWhoseTextSortsInsideButInstantLiesOutsideIsNotCounted) {
  fixtures::OpenedIndex index;
  // The range starts at 12:00:00.5 UTC. Each recording's end sorts after the start as text, but
  // its instant lies before it: written at +02:00, or with no fraction at all.
  struct Recording {
    std::int64_t id;
    std::string started_at;
    std::string ended_at;
    bool counted;
  };
  const Recording recordings[] = {
      {1, "2026-04-09T13:00:00+02:00", "2026-04-09T13:30:00+02:00", false},
      {2, "2026-04-09T11:00:00Z", "2026-04-09T12:00:00Z", false},
      {3, "2026-04-09T11:00:00Z", "2026-04-09T12:00:00.75Z", true},
      {4, "2026-04-09T16:00:00+02:00", "2026-04-09T16:30:00+02:00", true},
  };
  std::uint32_t inside = 0;
  for (const auto& r : recordings) {
    inside += r.counted ? 1 : 0;
    fixtures::insert_audio_segment(
        index.fixture(), {.id = r.id, .started_at = r.started_at, .ended_at = r.ended_at});
  }
  auto infra = testing::open_infra(index);
  ASSERT_TRUE(infra) << infra.error().message();
  const auto read = index.run(speaker_coverage(
      *infra, SearchSpeakerRefinement::person(1),
      SearchDateRangeRefinement{"2026-04-09T12:00:00.5Z", "2026-04-10T12:00:00Z"}));
  ASSERT_TRUE(read) << read.error().message();
  // None has speaker data, so each recording in range is counted.
  EXPECT_EQ(read->recordings_without_speaker_data, inside);
}

}  // namespace
}  // namespace zarvo
