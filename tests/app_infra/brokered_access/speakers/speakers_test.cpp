// The speakers operation through the broker: totals per person and per unnamed voice inside the
// grant window, their order, the name filter, the limit and truncation, and recordings whose
// stored times sort inside the window as text while their instants lie before it.
#include "app_infra/brokered_access/speakers/speakers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_infra/brokered_access/operation_broker.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"

namespace zarvo {
namespace {

using testing::answer_of;
using testing::OperationBroker;
using testing::outcome_text;

// The clock reads half a second past 2026-04-10T12:00:00Z, so a 7-day window starts at
// 2026-04-03T12:00:00.5Z.
constexpr std::int64_t kNow = testing::kDispatchNow + 500;

// People: Ada Lovelace (1), Grace Hopper (2), adam (3). Voices: 100 Ada by hand, 101 Ada by an
// automatic link, 102 recognized as Grace, 103 and 104 unnamed, 105 linked to a person without a
// profile, 106 adam by hand.
// Recordings:
//   1  2026-04-10 09:00–10:00: Ada 3000 ms (100) + 1000 ms (101), Grace 2000, voice 103 2000,
//      voice 105 500, adam 100
//   2  2026-04-01: Grace 10000, voice 104 1000; before the window
//   3  written at +02:00, ending 2026-04-03T11:30Z: voice 104 50000; its end sorts after the
//      window start as text
//   4  ending 2026-04-03T12:00:00Z, half a second before the window: voice 104 40000; its end
//      sorts after the window start as text, having no fraction
void build_speakers_index(const fixtures::CaptureIndexFixture& index) {
  const auto recording = [&](std::int64_t id, std::string start, std::string end) {
    fixtures::insert_audio_segment(
        index, {.id = id, .started_at = std::move(start), .ended_at = std::move(end)});
  };
  recording(1, "2026-04-10T09:00:00Z", "2026-04-10T10:00:00Z");
  recording(2, "2026-04-01T09:00:00Z", "2026-04-01T10:00:00Z");
  recording(3, "2026-04-03T13:00:00+02:00", "2026-04-03T13:30:00+02:00");
  recording(4, "2026-04-03T11:00:00Z", "2026-04-03T12:00:00Z");
  fixtures::insert_person_profile(index, {.id = 1, .display_name = "Ada Lovelace"});
  fixtures::insert_person_profile(index, {.id = 2, .display_name = "Grace Hopper"});
  fixtures::insert_person_profile(index, {.id = 3, .display_name = "adam"});
  fixtures::insert_speaker_cluster(index, {.id = 100, .person_id = 1});
  fixtures::insert_speaker_cluster(index, {.id = 101, .person_id = 1, .person_link_auto = true});
  fixtures::insert_speaker_cluster(index, {.id = 102, .recognition_person_id = 2});
  fixtures::insert_speaker_cluster(index, {.id = 103});
  fixtures::insert_speaker_cluster(index, {.id = 104});
  fixtures::insert_speaker_cluster(index, {.id = 105, .person_id = 99});
  fixtures::insert_speaker_cluster(index, {.id = 106, .person_id = 3});
  std::int64_t turn_id = 0;
  const auto turn = [&](std::int64_t segment, std::int64_t cluster, std::int64_t start,
                        std::int64_t end) {
    fixtures::insert_speaker_turn(index, {.id = ++turn_id,
                                          .audio_segment_id = segment,
                                          .cluster_id = cluster,
                                          .start_ms = start,
                                          .end_ms = end,
                                          .transcript_text = "words"});
  };
  turn(1, 100, 0, 3000);
  turn(1, 101, 3000, 4000);
  turn(1, 102, 4000, 6000);
  turn(1, 103, 6000, 8000);
  turn(1, 105, 8000, 8500);
  turn(1, 106, 8500, 8600);
  turn(2, 102, 0, 10000);
  turn(2, 104, 0, 1000);
  turn(3, 104, 0, 50000);
  turn(4, 104, 0, 40000);
}

class Speakers : public ::testing::Test {
 protected:
  Speakers() { broker_.dispatch().clock().set(kNow); }

  BrokerSpeakersResponse speakers(BrokerSpeakersRequest request) {
    return answer_of<BrokerSpeakersResponse>(broker_.execute(std::move(request)));
  }
  BrokerSpeakerSummary person(std::int64_t id, std::string name, std::uint64_t ms,
                              std::uint32_t assigned, std::uint32_t recognized) const {
    return {std::move(name), broker_.person(id), ms, assigned, recognized};
  }
  BrokerSpeakerSummary voice(std::int64_t cluster, std::uint64_t ms) const {
    return {std::nullopt, broker_.voice(cluster), ms, 0, 0};
  }

  OperationBroker broker_{build_speakers_index};
};

TEST_F(Speakers, TotalsInsideTheWindowMostSpeakingFirstWithUnnamedVoicesFirstAtEqualTime) {
  const auto answer = speakers({});
  // Voice 104 spoke only in recordings that lie before the window, whatever their texts say.
  EXPECT_EQ(answer.speakers, (std::vector<BrokerSpeakerSummary>{
                                 person(1, "Ada Lovelace", 4000, 1, 1), voice(103, 2000),
                                 person(2, "Grace Hopper", 2000, 0, 1), voice(105, 500),
                                 person(3, "adam", 100, 1, 0)}));
  EXPECT_EQ(answer.limit, 20u);
  EXPECT_FALSE(answer.truncated);
  const auto events = broker_.dispatch().audit_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].command_type, "speakers");
  EXPECT_EQ(events[0].result_count, 5u);

  broker_.grant("g1", std::nullopt);  // all retained history: no time condition
  EXPECT_EQ(speakers({}).speakers, (std::vector<BrokerSpeakerSummary>{
                                       voice(104, 91000), person(2, "Grace Hopper", 12000, 0, 2),
                                       person(1, "Ada Lovelace", 4000, 1, 1), voice(103, 2000),
                                       voice(105, 500), person(3, "adam", 100, 1, 0)}));
}

TEST_F(Speakers, NameFilterMatchesContainedNamesInAnyCaseAndNeverUnnamedVoices) {
  EXPECT_EQ(speakers({.name = " ADA "}).speakers,
            (std::vector<BrokerSpeakerSummary>{person(1, "Ada Lovelace", 4000, 1, 1),
                                               person(3, "adam", 100, 1, 0)}));
  // LIKE characters in the name are literal: no name holds a percent sign.
  EXPECT_TRUE(speakers({.name = "%"}).speakers.empty());
  EXPECT_EQ(outcome_text(broker_.execute(BrokerSpeakersRequest{.name = " \t"})),
            "invalid search request: name must be non-empty");
}

// A name holding U+0000 would match as if cut there, and one whose LIKE pattern passes the
// database's limit would fail the statement: both are invalid input, refused before any statement
// runs. Names up to the limit still answer.
TEST_F(Speakers, NameHoldingNulOrTooLongToMatchFailsAsInvalidInputAndAShorterOneAnswers) {
  using namespace std::string_literals;
  const std::string nul = testing::holds_nul_failure("name");
  const std::string too_long = testing::too_long_to_match_failure("name");
  struct Case {
    std::string name;
    std::string filter;
    std::string error;  // empty: answered with `names`
    std::vector<std::string> names = {};
  };
  const Case cases[] = {
      {"a name cut at U+0000 would match Ada and adam", "Ada\0zzz"s, nul},
      {"U+0000 alone would match every name", "\0"s, nul},
      {"a name of 60,000 bytes", std::string(60000, 'n'), too_long},
      {"a name whose escapes pass the limit", std::string(25000, '\\'), too_long},
      {"the longest name", std::string(49998, 'n'), ""},
      {"a name matched as before", "ada", "", {"Ada Lovelace", "adam"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = broker_.execute(BrokerSpeakersRequest{.name = c.filter});
    if (!c.error.empty()) {
      EXPECT_EQ(outcome_text(answer), c.error);
      continue;
    }
    std::vector<std::string> names;
    for (const auto& speaker : answer_of<BrokerSpeakersResponse>(answer).speakers) {
      names.push_back(speaker.name.value_or("-"));
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(Speakers, LimitIsDefaultedRaisedCappedAndTruncatesOnlyWhenMoreExist) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t effective;
    std::size_t returned;
    bool truncated;
  };
  for (const auto& c : {Case{5, 5, 5, false}, Case{4, 4, 4, true}, Case{0, 1, 1, true},
                        Case{std::nullopt, 20, 5, false}, Case{500, 100, 5, false}}) {
    SCOPED_TRACE(c.effective);
    const auto answer = speakers({.limit = c.limit});
    EXPECT_EQ(answer.limit, c.effective);
    EXPECT_EQ(answer.speakers.size(), c.returned);
    EXPECT_EQ(answer.truncated, c.truncated);
  }
  // The speaker cut by a limit of 4 is the last of the order.
  EXPECT_EQ(speakers({.limit = 4}).speakers.back(), voice(105, 500));
}

}  // namespace
}  // namespace zarvo
