// The brokered search through the broker, on a capture index with screens, microphone and system
// recordings, speaker turns, voice clusters and people: the merged order and its ties, paging that
// stays on its snapshot while newer captures arrive, the scope flags, every filter, the speaker
// filter with its turns and coverage, and the order in which the request's checks run.
#include "app_infra/brokered_access/brokered_search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app_infra/brokered_access/operation_broker.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"
#include "support/test_names.h"

namespace zarvo {
namespace {

using testing::answer_of;
using testing::OperationBroker;
using testing::outcome_text;

std::string at(const std::string& clock) { return "2026-04-10T" + clock + "Z"; }

// The full-text row holds the body alone: bm25 weighs a hit by the row's length over all columns,
// so a context column would rank screens below audio with the same words.
fixtures::ScreenDocument screen(std::int64_t id, std::string body, const std::string& captured_at) {
  auto document = fixtures::screen_document(id, id, std::move(body), captured_at);
  document.fts_context = "";
  return document;
}

// Every body is three words of which the query "budget review" matches two, so every hit has the
// same rank and the merge falls to its tie rules.
//   screen 1  09:00  Safari (com.apple.Safari), "Quarterly Plan — 50%_off", page address with a
//                    query on its frame, "example.com/plan" in the document
//   screen 2  10:00  Terminal (com.apple.Terminal), "zsh"
//   screen 3  2026-04-01 10:00, outside a 7-day grant
//   audio 10  microphone 11:00–11:05: Ada (voice 100, linked by hand) at 0–1000, voice 101 after
//   audio 11  system audio 10:00–10:05: voice 101 only
void build_search_index(const fixtures::CaptureIndexFixture& index) {
  auto s1 = screen(1, "budget review alpha", at("09:00:00"));
  s1.app_bundle_id = "com.apple.Safari";
  s1.app_name = "Safari";
  s1.app_name_search_key = "safari";
  s1.window_title = "Quarterly Plan — 50%_off";
  s1.url = "example.com/plan";
  s1.frame.metadata_snapshot_json =
      R"({"browserUrl": "https://example.com/plan?token=abc", "appName": "Safari"})";
  auto s2 = screen(2, "budget review beta", at("10:00:00"));
  s2.app_bundle_id = "com.apple.Terminal";
  s2.app_name = "Terminal";
  s2.app_name_search_key = "terminal";
  s2.window_title = "zsh";
  auto s3 = screen(3, "budget review omega", "2026-04-01T10:00:00Z");
  fixtures::insert_screen_documents(index, {s1, s2, s3});

  auto a10 = fixtures::audio_document(10, 10, "budget review gamma", 0, 1000);
  a10.segment.started_at = at("11:00:00");
  a10.segment.ended_at = at("11:05:00");
  auto a11 = fixtures::audio_document(11, 11, "budget review delta", 0, 1000);
  a11.segment.source_kind = "system_audio";
  a11.segment.started_at = at("10:00:00");
  a11.segment.ended_at = at("10:05:00");
  for (auto* a : {&a10, &a11}) {
    a->source_kind = a->segment.source_kind;
    a->absolute_start_at = a->segment.started_at;
    a->absolute_end_at = a->segment.ended_at;
  }
  fixtures::insert_audio_documents(index, {a10, a11});

  fixtures::insert_person_profile(index, {.id = 1, .display_name = "Ada"});
  fixtures::insert_speaker_cluster(index, {.id = 100, .person_id = 1});
  fixtures::insert_speaker_cluster(index, {.id = 101});
  fixtures::insert_speaker_turn(index, {.id = 1,
                                        .audio_segment_id = 10,
                                        .cluster_id = 100,
                                        .start_ms = 0,
                                        .end_ms = 1000,
                                        .transcript_text = " budget talk "});
  fixtures::insert_speaker_turn(index, {.id = 2,
                                        .audio_segment_id = 10,
                                        .cluster_id = 101,
                                        .start_ms = 1000,
                                        .end_ms = 2000,
                                        .transcript_text = "other"});
  fixtures::insert_speaker_turn(
      index, {.id = 3, .audio_segment_id = 11, .cluster_id = 101, .transcript_text = "someone"});
}

BrokerSearchRequest budget(std::optional<std::uint32_t> limit = std::nullopt) {
  return {.query = "budget review", .limit = limit};
}

std::vector<std::string> ids_of(const BrokerSearchResponse& page) {
  std::vector<std::string> ids;
  for (const auto& result : page.results) ids.push_back(result.id);
  return ids;
}

BrokerSearchResponse search(OperationBroker& broker, BrokerSearchRequest request) {
  return answer_of<BrokerSearchResponse>(broker.execute(std::move(request)));
}

TEST(BrokeredSearch, MergesEqualRanksLaterStartFirstAndScreenFirstOnEqualStarts) {
  OperationBroker broker(build_search_index);
  const auto page = search(broker, budget());
  // Audio 10 starts after screen 2; screen 2 and audio 11 start together; screen 1 is oldest.
  EXPECT_EQ(ids_of(page), (std::vector<std::string>{broker.audio_id(10), broker.frame_id(2),
                                                    broker.audio_id(11), broker.frame_id(1)}));
  EXPECT_EQ(page.results[0].kind, "audio_microphone");
  EXPECT_EQ(page.results[2].kind, "audio_system");
  EXPECT_EQ(page.results[0].span_start_ms, 0);
  EXPECT_EQ(page.results[0].span_end_ms, 1000);
  EXPECT_EQ(page.results[0].context, std::nullopt);
  EXPECT_TRUE(page.results[0].turns.empty());
  EXPECT_EQ(page.results[3].context,
            (BrokerSearchResultContext{"com.apple.Safari", "Safari", "Quarterly Plan — 50%_off",
                                       "example.com/plan"}));
  EXPECT_EQ(page.limit, 20u);
  EXPECT_EQ(page.next_cursor, std::nullopt);
  EXPECT_EQ(page.speaker_coverage, std::nullopt);
  EXPECT_FALSE(page.scope_clamped);
  EXPECT_EQ(page.required_scope, std::nullopt);

  const auto events = broker.dispatch().audit_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].command_type, "search");
  EXPECT_EQ(events[0].result_count, 4u);
  EXPECT_EQ(events[0].outcome, "success");
}

TEST(BrokeredSearch, LimitIsDefaultedRaisedAndCapped) {
  OperationBroker broker(build_search_index);
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t effective;
    std::size_t results;
  };
  for (const auto& c :
       {Case{std::nullopt, 20, 4}, Case{0, 1, 1}, Case{2, 2, 2}, Case{500, 100, 4}}) {
    const auto page = search(broker, budget(c.limit));
    EXPECT_EQ(page.limit, c.effective);
    EXPECT_EQ(page.results.size(), c.results);
    EXPECT_EQ(page.next_cursor.has_value(), c.results < 4);
  }
}

TEST(BrokeredSearch, CursorPagesStayOnTheirSnapshotWhileNewerCapturesArrive) {
  OperationBroker broker(build_search_index);
  auto first = search(broker, budget(1));
  ASSERT_EQ(ids_of(first), std::vector<std::string>{broker.audio_id(10)});
  ASSERT_TRUE(first.next_cursor);

  // The app goes on capturing: a newer screen that would now head the first page.
  auto newest = screen(20, "budget review newest", at("11:30:00"));
  fixtures::insert_screen_document(broker.index(), newest);

  std::vector<std::string> paged = ids_of(first);
  std::optional<std::string> cursor = first.next_cursor;
  std::vector<std::string> cursors = {*cursor};
  while (cursor) {
    auto request = budget(1);
    request.cursor = cursor;
    const auto page = search(broker, request);
    for (auto& id : ids_of(page)) paged.push_back(id);
    cursor = page.next_cursor;
    if (cursor) cursors.push_back(*cursor);
  }
  EXPECT_EQ(paged, (std::vector<std::string>{broker.audio_id(10), broker.frame_id(2),
                                             broker.audio_id(11), broker.frame_id(1)}));
  // Each offset advances by what its list gave to the page; the snapshot never moves.
  const std::string snapshot = cursors[0].substr(0, cursors[0].find(':', 3));  // "v1:<id>"
  EXPECT_EQ(cursors,
            (std::vector<std::string>{snapshot + ":0:1", snapshot + ":1:1", snapshot + ":1:2"}));

  // A first page takes the current snapshot, which holds the newer capture.
  EXPECT_EQ(ids_of(search(broker, budget(1))), std::vector<std::string>{broker.frame_id(20)});
}

TEST(BrokeredSearch, ScopeFlagsNameTheScopeARequestReachingBeforeTheWindowNeeded) {
  OperationBroker broker(build_search_index);
  struct Case {
    std::string name;
    std::optional<std::uint32_t> grant_days;
    std::optional<std::string> from;
    std::optional<std::string> required;
    std::size_t results;
  };
  const Case cases[] = {
      // The one-day window starts at 2026-04-09T12:00:00Z.
      {"one day, from three days back", 1, "2026-04-07T12:00:00Z", "last7Days", 4},
      {"one day, from ten days back", 1, "2026-03-31T12:00:00Z", "allRetained", 4},
      {"one day, from 30 s before the window", 1, "2026-04-09T11:59:30Z", std::nullopt, 4},
      // A start 61 s early spans a day and a second before the grace: seven days would cover it.
      {"one day, from 61 s before the window", 1, "2026-04-09T11:58:59Z", "last7Days", 4},
      {"zero days, from five minutes back", 0, "2026-04-10T11:55:00Z", "lastDay", 0},
      {"seven days, no from", 7, std::nullopt, std::nullopt, 4},
      {"all retained history, from long ago", std::nullopt, "2020-01-01T00:00:00Z", std::nullopt,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broker.grant("g1", c.grant_days);
    auto request = budget();
    request.from = c.from;
    const auto page = search(broker, request);
    EXPECT_EQ(page.scope_clamped, c.required.has_value());
    EXPECT_EQ(page.required_scope, c.required);
    EXPECT_EQ(page.results.size(), c.results);
  }
}

TEST(BrokeredSearch, EachFilterNarrowsToTheMatchingScreens) {
  OperationBroker broker(build_search_index);
  const std::string s1 = broker.frame_id(1);
  const std::string s2 = broker.frame_id(2);
  struct Case {
    std::string name;
    BrokerSearchRequest request;
    std::vector<std::string> ids;
  };
  const auto with = [](auto field, std::string value) {
    auto request = budget();
    request.*field = std::move(value);
    return request;
  };
  const Case cases[] = {
      {"app by name key", with(&BrokerSearchRequest::app, "Safari"), {s1}},
      {"app by bundle id, trimmed, any case",
       with(&BrokerSearchRequest::app, " COM.apple.terminal "),
       {s2}},
      {"window title substring in any case",
       with(&BrokerSearchRequest::window_title, "quarterly"),
       {s1}},
      {"window title with LIKE characters taken literally",
       with(&BrokerSearchRequest::window_title, "50%_off"),
       {s1}},
      {"window title LIKE characters do not act as wildcards",
       with(&BrokerSearchRequest::window_title, "5_%"),
       {}},
      {"url substring in any case", with(&BrokerSearchRequest::url, "EXAMPLE.com/PLAN"), {s1}},
      {"url pattern", with(&BrokerSearchRequest::url_regex, "^example\\.com/"), {s1}},
      {"url pattern is case-sensitive", with(&BrokerSearchRequest::url_regex, "^EXAMPLE"), {}},
      {"screen operator in the query without a speaker",
       {.query = "budget review app:Terminal"},
       {s2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids_of(search(broker, c.request)), c.ids);
  }
}

// A filter holding U+0000 would match as if cut there (LIKE stops reading at it): it is refused as
// invalid input before the engine runs, as a blank filter is. A filter whose LIKE pattern passes
// the database's limit is the engine's parse error, which the broker answers as an ordinary answer
// without results; filters up to the limit answer as before. A speaker
// handle is no text to match: one holding U+0000 fails its signature like any forged handle.
struct LongOrNulFilterCase {
  std::string label;
  BrokerSearchRequest request;
  std::string outcome;
  bool finds_plan = false;  // answered with screen 1, "Quarterly Plan", else with nothing
};

void PrintTo(const LongOrNulFilterCase& c, std::ostream* out) { *out << c.label; }

std::vector<LongOrNulFilterCase> long_or_nul_filter_cases() {
  using namespace std::string_literals;
  using testing::holds_nul_failure;
  const auto with = [](auto field, std::string value) {
    auto request = budget();
    request.*field = std::move(value);
    return request;
  };
  return {
      {"a title cut at U+0000 would match Quarterly Plan",
       with(&BrokerSearchRequest::window_title, "Quarterly\0zzz"s),
       holds_nul_failure("windowTitle")},
      {"U+0000 alone would match every title", with(&BrokerSearchRequest::window_title, "\0"s),
       holds_nul_failure("windowTitle")},
      {"a url holding U+0000", with(&BrokerSearchRequest::url, "\0"s), holds_nul_failure("url")},
      {"an app holding U+0000", with(&BrokerSearchRequest::app, "Safari\0"s),
       holds_nul_failure("app")},
      {"a url pattern holding U+0000", with(&BrokerSearchRequest::url_regex, "\0"s),
       holds_nul_failure("urlRegex")},
      {"a speaker handle holding U+0000", with(&BrokerSearchRequest::speaker, "sp1\0"s),
       "refused: invalid speaker handle"},
      {"a title of 60,000 bytes: the engine's parse error is an answer without results",
       with(&BrokerSearchRequest::window_title, std::string(60000, 'w')), "answered"},
      {"a url whose escapes pass the limit: likewise",
       with(&BrokerSearchRequest::url, std::string(25000, '_')), "answered"},
      {"the longest title", with(&BrokerSearchRequest::window_title, std::string(49998, 'w')),
       "answered"},
      {"a title matched as before", with(&BrokerSearchRequest::window_title, "quarterly"),
       "answered", true},
  };
}

class BrokeredSearchLongOrNulFilters : public ::testing::TestWithParam<LongOrNulFilterCase> {};

TEST_P(BrokeredSearchLongOrNulFilters, FailAsInvalidInputAndShorterOnesAnswer) {
  const LongOrNulFilterCase& c = GetParam();
  OperationBroker broker(build_search_index);
  const auto answer = broker.execute(c.request);
  EXPECT_EQ(outcome_text(answer), c.outcome);
  if (c.outcome == "answered") {
    EXPECT_EQ(
        ids_of(answer_of<BrokerSearchResponse>(answer)),
        c.finds_plan ? std::vector<std::string>{broker.frame_id(1)} : std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Each, BrokeredSearchLongOrNulFilters,
                         ::testing::ValuesIn(long_or_nul_filter_cases()),
                         [](const auto& info) { return testing::test_name(info.param.label); });

TEST(BrokeredSearch, SpeakerFilterKeepsTheSpeakersAudioWithTheirTurnsAndCoverage) {
  OperationBroker broker(build_search_index);
  auto request = budget();
  request.speaker = broker.person(1).id;
  const auto page = search(broker, request);
  ASSERT_EQ(ids_of(page), std::vector<std::string>{broker.audio_id(10)});
  EXPECT_EQ(page.results[0].turns,
            (std::vector<BrokerSpeakerTurn>{{std::nullopt, 0, 1000, "budget talk"}}));
  // Recording 11 holds only the unnamed voice; every recording has speaker data.
  EXPECT_EQ(page.speaker_coverage, (BrokerSpeakerCoverage{1, 0}));

  request.speaker = broker.voice(101).id;
  const auto voice_page = search(broker, request);
  EXPECT_EQ(ids_of(voice_page),
            (std::vector<std::string>{broker.audio_id(10), broker.audio_id(11)}));
  EXPECT_EQ(voice_page.results[0].turns,
            (std::vector<BrokerSpeakerTurn>{{std::nullopt, 1000, 2000, "other"}}));
  EXPECT_EQ(voice_page.speaker_coverage, (BrokerSpeakerCoverage{0, 0}));
}

// The speaker a row of the check order asks for, made with the broker's own secret.
enum class Speaker { None, Ada, AdaOfAnEarlierGrant, Forged };

struct CheckOrderCase {
  std::string label;
  BrokerSearchRequest request;
  Speaker speaker = Speaker::None;
  std::string outcome;
  bool outcome_is_prefix = false;  // the outcome's text starts with `outcome`
};

void PrintTo(const CheckOrderCase& c, std::ostream* out) { *out << c.label; }

std::vector<CheckOrderCase> check_order_cases() {
  const std::string invalid = "invalid search request: ";
  const std::string conflict = speaker_screen_filter_conflict().message();
  return {
      {"a date operator, even with from and to, before a bad cursor",
       {.query = "budget date:today",
        .from = at("09:00:00"),
        .to = at("10:00:00"),
        .cursor = "nope"},
       Speaker::None,
       invalid + std::string(kQueryDateOperatorMessage)},
      {"a bad cursor before a bad speaker handle",
       {.query = "budget review", .cursor = "v1:1:2"},
       Speaker::Forged,
       invalid + "cursor is not a valid search cursor"},
      {"an offset past the paging window",
       {.query = "budget review", .cursor = "v1:1:0:1001"},
       Speaker::None,
       invalid +
           "cursor is past the end of the paging window — narrow the query or its time range"},
      {"a forged handle is refused before the screen filters are looked at",
       {.query = "budget review", .app = "Safari"},
       Speaker::Forged,
       "refused: invalid speaker handle"},
      {"a handle of the client's earlier grant",
       {.query = "budget review"},
       Speaker::AdaOfAnEarlierGrant,
       "refused: result is unavailable or outside the grant scope"},
      {"a blank speaker",
       {.query = "budget review", .speaker = " "},
       Speaker::None,
       invalid + "speaker must be non-empty"},
      {"a blank app beside a speaker is a conflict",
       {.query = "budget review", .app = "   "},
       Speaker::Ada,
       conflict},
      {"a url pattern beside a speaker",
       {.query = "budget review", .url_regex = "x"},
       Speaker::Ada,
       conflict},
      {"a screen operator in the query beside a speaker",
       {.query = "budget review app:Safari"},
       Speaker::Ada,
       conflict},
      {"source:screen in the query beside a speaker",
       {.query = "budget review source:screen"},
       Speaker::Ada,
       conflict},
      {"the range is checked before the filters",
       {.query = "budget review", .from = "2026-05-01T00:00:00Z", .app = " "},
       Speaker::None,
       invalid + "requested broker time range is outside the grant scope"},
      {"a blank app without a speaker",
       {.query = "budget review", .app = " "},
       Speaker::None,
       invalid + "app must be non-empty"},
      {"a blank window title",
       {.query = "budget review", .window_title = "\t"},
       Speaker::None,
       invalid + "windowTitle must be non-empty"},
      {"a blank url",
       {.query = "budget review", .url = "\n"},
       Speaker::None,
       invalid + "url must be non-empty"},
      {"a blank url pattern",
       {.query = "budget review", .url_regex = " "},
       Speaker::None,
       invalid + "urlRegex must be non-empty"},
      {"a url pattern that does not compile",
       {.query = "budget", .url_regex = "("},
       Speaker::None,
       invalid + "urlRegex is not a valid regular expression: ",
       true},
  };
}

class BrokeredSearchCheckOrder : public ::testing::TestWithParam<CheckOrderCase> {};

// Each row fails at the check named first: the checks run in a fixed order and the first failing
// one answers. Refusals are answers and audited; failures are not.
TEST_P(BrokeredSearchCheckOrder, ChecksRunInOrderAndTheFirstFailingOneAnswers) {
  const CheckOrderCase& c = GetParam();
  OperationBroker broker(build_search_index);
  BrokerSearchRequest request = c.request;
  const std::string ada = broker.person(1).id;
  switch (c.speaker) {
    case Speaker::None:
      break;
    case Speaker::Ada:
      request.speaker = ada;
      break;
    case Speaker::AdaOfAnEarlierGrant:
      request.speaker = broker.person(1, "g0").id;
      break;
    case Speaker::Forged:
      request.speaker = ada.substr(0, ada.size() - 1) + (ada.back() == '0' ? "1" : "0");
      break;
  }
  const std::string outcome = outcome_text(broker.execute(request));
  if (c.outcome_is_prefix) {
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
  } else {
    EXPECT_EQ(outcome, c.outcome);
  }

  const bool refused = c.outcome.rfind("refused: ", 0) == 0;
  const auto events = broker.dispatch().audit_events();
  ASSERT_EQ(events.size(), refused ? 1u : 0u);
  for (const auto& event : events) EXPECT_EQ(event.outcome, "scope_rejected");
}

INSTANTIATE_TEST_SUITE_P(Each, BrokeredSearchCheckOrder, ::testing::ValuesIn(check_order_cases()),
                         [](const auto& info) { return testing::test_name(info.param.label); });

TEST(BrokeredSearch, SpeakerHandleOfAnEarlierGrantIsRefusedUnderTheClientsNewGrant) {
  OperationBroker broker(build_search_index);
  const auto speakers = answer_of<BrokerSpeakersResponse>(broker.execute(BrokerSpeakersRequest{}));
  ASSERT_FALSE(speakers.speakers.empty());
  const std::string handle = speakers.speakers[0].handle.id;
  auto request = budget();
  request.speaker = handle;
  EXPECT_EQ(outcome_text(broker.execute(request)), "answered");

  broker.grant("g2", 7);  // the app approved the client anew
  EXPECT_EQ(outcome_text(broker.execute(request)),
            "refused: result is unavailable or outside the grant scope");
}

}  // namespace
}  // namespace zarvo
