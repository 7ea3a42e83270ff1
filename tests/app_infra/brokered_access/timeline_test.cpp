// The timeline through the broker, on a capture index with screen groups, microphone and system
// recordings, speaker turns, voice clusters and people: its three sources, the order at equal
// starts, the covered bounds, the cut, the order of its checks, the scope flags, and recordings
// whose stored times sort inside the window as text while their instants lie outside it.
#include "app_infra/brokered_access/timeline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app_infra/brokered_access/operation_broker.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"
#include "support/test_names.h"

namespace zarvo {
namespace {

using testing::OperationBroker;

constexpr const char* kDay = "2026-04-10T";

std::string at(const std::string& clock) { return kDay + clock + "Z"; }

// A frame document of the screen group `group` spanning [start, end] of 2026-04-10.
fixtures::ScreenDocument screen(std::int64_t id, std::string group, const std::string& start,
                                const std::string& end) {
  auto document = fixtures::screen_document(id, id, "text " + std::to_string(id), at(start));
  document.group_key = std::move(group);
  document.absolute_start_at = at(start);
  document.absolute_end_at = at(end);
  return document;
}

fixtures::AudioSegmentRow recording(std::int64_t id, std::string kind, const std::string& start,
                                    const std::string& end) {
  return {.id = id, .source_kind = std::move(kind), .started_at = at(start), .ended_at = at(end)};
}

// Screen groups:
//   docs     Safari, "Docs — 100% done", documents 1 (09:00–09:01) and 2 (09:05–09:20); frame 2
//            has a snapshot whose page address carries a query;
//   terminal Terminal, "zsh", document 3 (10:00–10:30);
//   orphan   Notes, "1000 things", document 4 (07:00–07:10), whose frame id is NULL.
// Recordings: 10 microphone 10:00–10:05, 11 system 10:00–10:02, 12 microphone 08:00–11:30,
// 13 microphone 11:00–11:05.
// Voices: cluster 100 is Ada (a manual link), 101 an unnamed voice, 102 recognised as Grace.
// Turns: Ada in 10 (one with text, one blank) and in 12; the unnamed voice in 10 and 11; none in
// 13.
void build_timeline_index(const fixtures::CaptureIndexFixture& index) {
  auto doc1 = screen(1, "docs", "09:00:00", "09:01:00");
  auto doc2 = screen(2, "docs", "09:05:00", "09:20:00");
  for (auto* doc : {&doc1, &doc2}) {
    doc->app_bundle_id = "com.apple.Safari";
    doc->app_name = "Safari";
    doc->app_name_search_key = "safari";
    doc->window_title = "Docs — 100% done";
    doc->url = "example.com/docs";
  }
  doc2.frame.metadata_snapshot_json =
      R"({"browserUrl": "https://example.com/docs?token=abc", "appName": "Safari"})";
  auto doc3 = screen(3, "terminal", "10:00:00", "10:30:00");
  doc3.app_bundle_id = "com.apple.Terminal";
  doc3.app_name = "Terminal";
  doc3.app_name_search_key = "terminal";
  doc3.window_title = "zsh";
  auto doc4 = screen(4, "orphan", "07:00:00", "07:10:00");
  doc4.app_name = "Notes";
  doc4.app_name_search_key = "notes";
  doc4.window_title = "1000 things";
  fixtures::insert_screen_documents(index, {doc1, doc2, doc3, doc4});
  index.exec("UPDATE search_documents SET frame_id = NULL WHERE id = 4");

  fixtures::insert_audio_segment(index, recording(10, "microphone", "10:00:00", "10:05:00"));
  fixtures::insert_audio_segment(index, recording(11, "system_audio", "10:00:00", "10:02:00"));
  fixtures::insert_audio_segment(index, recording(12, "microphone", "08:00:00", "11:30:00"));
  fixtures::insert_audio_segment(index, recording(13, "microphone", "11:00:00", "11:05:00"));

  fixtures::insert_person_profile(index, {.id = 1, .display_name = "Ada"});
  fixtures::insert_person_profile(index, {.id = 2, .display_name = "Grace"});
  fixtures::insert_speaker_cluster(index, {.id = 100, .person_id = 1});
  fixtures::insert_speaker_cluster(index, {.id = 101});
  fixtures::insert_speaker_cluster(index, {.id = 102, .recognition_person_id = 2});
  fixtures::insert_speaker_turn(index, {.id = 1,
                                        .audio_segment_id = 10,
                                        .cluster_id = 100,
                                        .start_ms = 0,
                                        .end_ms = 1000,
                                        .transcript_text = "  hello from Ada "});
  fixtures::insert_speaker_turn(
      index, {.id = 2, .audio_segment_id = 10, .cluster_id = 101, .transcript_text = "who"});
  fixtures::insert_speaker_turn(index, {.id = 3,
                                        .audio_segment_id = 10,
                                        .cluster_id = 100,
                                        .start_ms = 2000,
                                        .end_ms = 3000,
                                        .transcript_text = "   "});
  fixtures::insert_speaker_turn(index, {.id = 4,
                                        .audio_segment_id = 12,
                                        .cluster_id = 100,
                                        .start_ms = 500,
                                        .end_ms = 900,
                                        .transcript_text = "second Ada turn"});
  fixtures::insert_speaker_turn(
      index, {.id = 5, .audio_segment_id = 11, .cluster_id = 101, .transcript_text = "x"});
}

BrokerTimelineRequest today(std::optional<std::uint32_t> limit = std::nullopt) {
  return {.from = at("00:00:00"), .to = at("12:00:00"), .limit = limit};
}

BrokerTimelineResponse timeline_of(const AppResult<BrokeredCaptureResponse>& answer) {
  return testing::answer_of<BrokerTimelineResponse>(answer);
}

// Each interval as its opaque id, or "-" for one without.
std::vector<std::string> ids_of(const BrokerTimelineResponse& timeline) {
  std::vector<std::string> ids;
  for (const auto& interval : timeline.intervals) ids.push_back(interval.opaque_id.value_or("-"));
  return ids;
}

TEST(Timeline, MergesScreenAndAudioNewestFirstWithFrameThenSystemThenMicrophoneAtEqualStarts) {
  OperationBroker broker(build_timeline_index);
  const auto timeline = timeline_of(broker.execute(today()));

  EXPECT_EQ(ids_of(timeline),
            (std::vector<std::string>{broker.audio_id(13), broker.frame_id(3), broker.audio_id(11),
                                      broker.audio_id(10), broker.frame_id(2), broker.audio_id(12),
                                      "-"}));
  std::vector<std::string> kinds;
  for (const auto& interval : timeline.intervals) kinds.push_back(interval.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"audio_microphone", "frame", "audio_system",
                                      "audio_microphone", "frame", "audio_microphone", "frame"}));
  // A screen group spans its documents' earliest start to latest end; its context is the group's
  // columns and the guarded address of its newest document's frame.
  const auto& docs = timeline.intervals[4];
  EXPECT_EQ(docs.started_at, at("09:00:00"));
  EXPECT_EQ(docs.ended_at, at("09:20:00"));
  EXPECT_EQ(docs.context,
            (BrokerSearchResultContext{"com.apple.Safari", "Safari", "Docs — 100% done",
                                       guard_url("https://example.com/docs?token=abc")}));
  EXPECT_EQ(docs.context->url, "example.com/docs");
  // The group whose newest document has no frame has no id and no address.
  EXPECT_EQ(timeline.intervals[6].context,
            (BrokerSearchResultContext{std::nullopt, "Notes", "1000 things", std::nullopt}));
  // Unfiltered audio carries no turns.
  for (const auto& interval : timeline.intervals) EXPECT_TRUE(interval.turns.empty());

  // covered_to is the latest start, though recording 12 ends later than recording 13.
  EXPECT_EQ(timeline.covered_from, at("07:00:00"));
  EXPECT_EQ(timeline.covered_to, at("11:00:00"));
  EXPECT_EQ(timeline.limit, 20u);
  EXPECT_FALSE(timeline.truncated);
  EXPECT_FALSE(timeline.scope_clamped);
  EXPECT_EQ(timeline.required_scope, std::nullopt);
  EXPECT_EQ(timeline.speaker_coverage, std::nullopt);
}

TEST(Timeline, LimitCutsTheMergedPageAndOnlyTheEarliestRecordingsAreCandidates) {
  OperationBroker broker(build_timeline_index);
  struct Case {
    std::string name;
    BrokerTimelineRequest request;
    std::vector<std::string> ids;
    std::uint32_t limit;
    bool truncated;
  };
  const std::string r10 = broker.audio_id(10), r11 = broker.audio_id(11), r13 = broker.audio_id(13),
                    s3 = broker.frame_id(3);
  const Case cases[] = {
      {"a page of exactly the limit is truncated",
       today(7),
       {r13, s3, r11, r10, broker.frame_id(2), broker.audio_id(12), "-"},
       7,
       true},
      {"250 is capped at 100",
       today(250),
       {r13, s3, r11, r10, broker.frame_id(2), broker.audio_id(12), "-"},
       100,
       false},
      // The two recordings that start first (12, then 11 which ends before 10) are the audio
      // candidates; recording 13, the newest interval of all, is not one of them.
      {"earliest recordings compete with the newest screen groups", today(2), {s3, r11}, 2, true},
      {"a limit of 0 stays 0 and the empty page is truncated", today(0), {}, 0, true},
      {"a window without captures",
       {.from = "2026-04-05T00:00:00Z", .to = "2026-04-06T00:00:00Z"},
       {},
       20,
       false},
  };
  for (const auto& c : cases) {
    const auto timeline = timeline_of(broker.execute(c.request));
    EXPECT_EQ(ids_of(timeline), c.ids) << c.name;
    EXPECT_EQ(timeline.limit, c.limit) << c.name;
    EXPECT_EQ(timeline.truncated, c.truncated) << c.name;
    if (c.ids.empty()) {
      EXPECT_EQ(timeline.covered_from, std::nullopt) << c.name;
      EXPECT_EQ(timeline.covered_to, std::nullopt) << c.name;
    }
  }
}

TEST(Timeline, ScreenFiltersGiveOnlyMatchingScreenGroupsAndNoAudio) {
  OperationBroker broker(build_timeline_index);
  const std::string docs = broker.frame_id(2), terminal = broker.frame_id(3);
  struct Case {
    std::string name;
    BrokerTimelineRequest request;
    std::vector<std::string> ids;
  };
  const auto with = [](BrokerTimelineRequest request) {
    request.from = at("00:00:00");
    request.to = at("12:00:00");
    return request;
  };
  const Case cases[] = {
      {"bundle id in another case", with({.app = "COM.APPLE.TERMINAL"}), {terminal}},
      {"app name key, trimmed and lowercased", with({.app = " Terminal "}), {terminal}},
      {"app matches whole values only", with({.app = "Term"}), {}},
      {"a percent sign in a title is literal", with({.window_title = "100%"}), {docs}},
      {"title ignores case", with({.window_title = "ZSH"}), {terminal}},
      {"url substring ignores case", with({.url = "EXAMPLE.com/d"}), {docs}},
      {"url pattern", with({.url_regex = "^example\\.com/"}), {docs}},
      {"url pattern is case-sensitive", with({.url_regex = "^EXAMPLE"}), {}},
      {"filters together must all hold", with({.app = "terminal", .window_title = "Docs"}), {}},
      {"an underscore in a title is literal", with({.window_title = "Docs_"}), {}},
  };
  for (const auto& c : cases) {
    const auto timeline = timeline_of(broker.execute(c.request));
    EXPECT_EQ(ids_of(timeline), c.ids) << c.name;
    EXPECT_EQ(timeline.speaker_coverage, std::nullopt) << c.name;
  }
}

struct LongOrNulFilterCase {
  std::string label;
  BrokerTimelineRequest request;
  std::string error;        // empty: answered
  bool finds_docs = false;  // answered with the Docs group (frame 2), else with nothing
};

void PrintTo(const LongOrNulFilterCase& c, std::ostream* out) { *out << c.label; }

std::vector<LongOrNulFilterCase> long_or_nul_filter_cases() {
  using testing::holds_nul_failure;
  using testing::too_long_to_match_failure;
  const auto with = [](BrokerTimelineRequest request) {
    request.from = at("00:00:00");
    request.to = at("12:00:00");
    return request;
  };
  using namespace std::string_literals;
  return {
      {"a title cut at U+0000 would match Docs", with({.window_title = "Docs\0zzz"s}),
       holds_nul_failure("windowTitle")},
      {"U+0000 alone would match every title", with({.window_title = "\0"s}),
       holds_nul_failure("windowTitle")},
      {"U+0000 after blanks is not blank", with({.window_title = " \0 "s}),
       holds_nul_failure("windowTitle")},
      {"a url holding U+0000", with({.url = "example\0"s}), holds_nul_failure("url")},
      {"an app holding U+0000", with({.app = "zsh\0"s}), holds_nul_failure("app")},
      {"a url pattern holding U+0000", with({.url_regex = "^example\0"s}),
       holds_nul_failure("urlRegex")},
      {"a title of 60,000 bytes", with({.window_title = std::string(60000, 'w')}),
       too_long_to_match_failure("windowTitle")},
      {"a url of 60,000 bytes", with({.url = std::string(60000, 'u')}),
       too_long_to_match_failure("url")},
      {"a title one byte past the longest", with({.window_title = std::string(49999, 'w')}),
       too_long_to_match_failure("windowTitle")},
      {"a title whose escapes pass the limit", with({.window_title = std::string(25000, '%')}),
       too_long_to_match_failure("windowTitle")},
      {"the longest title, its blanks trimmed first",
       with({.window_title = " " + std::string(49998, 'w') + " "}), ""},
      {"the most escaped characters", with({.url = std::string(24999, '_')}), ""},
      {"a title matched as before", with({.window_title = "docs"}), "", true},
      {"an app of 60,000 bytes is matched whole, not with LIKE",
       with({.app = std::string(60000, 'a')}), ""},
  };
}

class TimelineLongOrNulFilters : public ::testing::TestWithParam<LongOrNulFilterCase> {};

// A filter holding U+0000 would match as if cut there (LIKE stops reading at it), and one whose
// LIKE pattern passes the database's limit would fail the statement as a database error: both are
// refused as invalid input before any statement runs. Filters up to the limit still answer.
TEST_P(TimelineLongOrNulFilters, FailAsInvalidInputAndShorterOnesAnswer) {
  const LongOrNulFilterCase& c = GetParam();
  OperationBroker broker(build_timeline_index);
  auto answer = broker.execute(c.request);
  if (!c.error.empty()) {
    EXPECT_EQ(testing::outcome_text(answer), c.error);
    return;
  }
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(ids_of(timeline_of(answer)), c.finds_docs ? std::vector<std::string>{broker.frame_id(2)}
                                                      : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Each, TimelineLongOrNulFilters,
                         ::testing::ValuesIn(long_or_nul_filter_cases()),
                         [](const auto& info) { return testing::test_name(info.param.label); });

TEST(Timeline, SpeakerFilterGivesThatSpeakersRecordingsWithTheirTurnsAndCoverage) {
  OperationBroker broker(build_timeline_index);
  auto request = today();
  request.speaker = " " + broker.person(1).id + " ";
  const auto timeline = timeline_of(broker.execute(request));

  EXPECT_EQ(ids_of(timeline), (std::vector<std::string>{broker.audio_id(10), broker.audio_id(12)}));
  // Only Ada's turns with text, trimmed, without a speaker index.
  EXPECT_EQ(timeline.intervals[0].turns,
            (std::vector<BrokerSpeakerTurn>{{std::nullopt, 0, 1000, "hello from Ada"}}));
  EXPECT_EQ(timeline.intervals[1].turns,
            (std::vector<BrokerSpeakerTurn>{{std::nullopt, 500, 900, "second Ada turn"}}));
  // Recording 11 has only an unnamed voice; recording 13 has no turns at all.
  EXPECT_EQ(timeline.speaker_coverage, (BrokerSpeakerCoverage{1, 1}));
  EXPECT_EQ(timeline.covered_to, at("10:00:00"));
}

TEST(Timeline, NormalisesScreenFiltersThenVerifiesTheSpeakerThenRefusesTheCombination) {
  OperationBroker broker(build_timeline_index);
  const std::string conflict(kSpeakerScreenFilterConflictMessage);
  struct Case {
    std::string name;
    BrokerTimelineRequest request;
    std::string error;    // the failure's text, when it fails
    std::string refusal;  // the refusal's text, when it is refused
  };
  const auto with = [](BrokerTimelineRequest request) {
    request.from = at("00:00:00");
    request.to = at("12:00:00");
    return request;
  };
  const std::string ada = broker.person(1).id;
  const Case cases[] = {
      {"speaker with app", with({.app = "Safari", .speaker = ada}),
       "invalid search request: " + conflict, ""},
      {"speaker with a url pattern", with({.url_regex = "x", .speaker = ada}),
       "invalid search request: " + conflict, ""},
      {"a blank title fails before the speaker is looked at",
       with({.window_title = "  ", .speaker = "not a handle"}),
       "invalid search request: windowTitle must be non-empty", ""},
      {"blank app", with({.app = "\t"}), "invalid search request: app must be non-empty", ""},
      {"blank url", with({.url = " "}), "invalid search request: url must be non-empty", ""},
      {"blank speaker", with({.speaker = " "}), "invalid search request: speaker must be non-empty",
       ""},
      {"a bad handle is refused even beside a screen filter",
       with({.app = "Safari", .speaker = "sp1:gg1.0123"}), "", "invalid speaker handle"},
      {"another grant's handle", with({.speaker = broker.person(1, "g0").id}), "",
       "result is unavailable or outside the grant scope"},
      {"a time that does not parse", {.from = "yesterday", .to = at("12:00:00")}, "?", ""},
      {"a window wholly before the grant",
       {.from = "2026-03-01T00:00:00Z", .to = "2026-03-02T00:00:00Z"},
       "invalid search request: requested broker time range is outside the grant scope",
       ""},
  };
  for (const auto& c : cases) {
    auto answer = broker.execute(c.request);
    if (!c.error.empty()) {
      ASSERT_FALSE(answer) << c.name;
      if (c.error != "?") EXPECT_EQ(answer.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    ASSERT_NE(answer->refusal(), nullptr) << c.name;
    EXPECT_EQ(answer->refusal()->message, c.refusal) << c.name;
  }
}

TEST(Timeline, ReportsTheScopeThatWouldCoverAWindowReachingBeyondTheGrant) {
  OperationBroker broker(build_timeline_index);
  struct Case {
    std::string name;
    std::optional<std::uint32_t> days;
    std::string from;
    std::optional<std::string> required_scope;
  };
  const Case cases[] = {
      {"two and a half days under a one-day grant", 1, "2026-04-08T00:00:00Z", "last7Days"},
      {"a month under a seven-day grant", 7, "2026-03-10T00:00:00Z", "allRetained"},
      {"within a minute of the window start", 1, "2026-04-09T11:59:30Z", std::nullopt},
      {"all retained history is never clamped", std::nullopt, "2020-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    broker.grant("g1", c.days);
    const auto timeline =
        timeline_of(broker.execute(BrokerTimelineRequest{.from = c.from, .to = at("12:00:00")}));
    EXPECT_EQ(timeline.scope_clamped, c.required_scope.has_value()) << c.name;
    EXPECT_EQ(timeline.required_scope, c.required_scope) << c.name;
    // The clamped window still answers with today's captures.
    EXPECT_EQ(timeline.intervals.size(), 7u) << c.name;
  }
}

// Under a one-day grant the window starts at 2026-04-09T12:00:00Z. Recordings 20 and 21 end
// before it, though their end texts sort after the bounds; 22 and 23 reach into it.
void build_offset_index(const fixtures::CaptureIndexFixture& index) {
  const fixtures::AudioSegmentRow rows[] = {
      {.id = 20,
       .started_at = "2026-04-09T10:00:00+02:00",
       .ended_at = "2026-04-09T13:59:59+02:00"},
      {.id = 21, .started_at = "2026-04-09T11:00:00Z", .ended_at = "2026-04-09T12:00:00Z"},
      {.id = 22, .started_at = "2026-04-09T11:00:00Z", .ended_at = "2026-04-09T12:00:00.75Z"},
      {.id = 23,
       .started_at = "2026-04-09T13:00:00+02:00",
       .ended_at = "2026-04-09T14:30:00+02:00"},
  };
  fixtures::insert_person_profile(index, {.id = 1, .display_name = "Ada"});
  fixtures::insert_speaker_cluster(index, {.id = 100, .person_id = 1});
  for (const auto& row : rows) {
    fixtures::insert_audio_segment(index, row);
    fixtures::insert_speaker_turn(
        index,
        {.id = row.id, .audio_segment_id = row.id, .cluster_id = 100, .transcript_text = "turn"});
  }
}

TEST(Timeline, RecordingsWhoseInstantsLieBeforeTheWindowNeverReachTheClientWhateverTheirText) {
  OperationBroker broker(build_offset_index, 1);
  // Recording 21 ends half a second before the requested start, written with fewer fraction
  // digits; recording 20 ends before the window, written with a +02:00 offset.
  BrokerTimelineRequest request{.from = "2026-04-09T12:00:00.5Z", .to = at("12:00:00")};
  const std::vector<std::string> expected = {broker.audio_id(23), broker.audio_id(22)};
  EXPECT_EQ(ids_of(timeline_of(broker.execute(request))), expected);
  request.speaker = broker.person(1).id;
  EXPECT_EQ(ids_of(timeline_of(broker.execute(request))), expected);
}

}  // namespace
}  // namespace zarvo
