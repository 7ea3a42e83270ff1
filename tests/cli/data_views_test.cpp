// The data views' keys, their order and their omissions, on full and on minimal answers.
#include "cli/data_views.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/speaker_json.h"

namespace zarvo {
namespace {

// Builds a turn with fixed times (1200 to 3400 ms) and fixed text, so only the optional speaker
// index varies. The expected JSON drops the speaker key when it is nullopt but writes indexes 0
// and 1, so a zero index is not treated as absent.
BrokerSpeakerTurn turn(std::optional<std::size_t> speaker) {
  return BrokerSpeakerTurn{speaker, 1200, 3400, "hello there"};
}

// One expected view: the label is printed when a check fails, the view comes from a mapper, and
// the JSON text is what its compact dump must equal exactly.
struct Case {
  std::string label;
  nlohmann::ordered_json view;
  std::string json;
};

// Compares compact dumps as strings, so key order, spacing and every omitted key count, not just
// the values. ordered_json keeps insertion order, so the expected strings must list keys in the
// order the mapper inserts them.
void expect_views(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(c->view.dump(), c->json) << c->label;
}

TEST(DataViews, SearchDataKeepsKeyOrderAndLeavesOutAbsentMembersAndEmptyTurns) {
  BrokerSearchResponse full;
  // This result has no span values and an empty turn list, so its expected object has no
  // spanStartMs, spanEndMs or turns keys, while its full context keeps all four keys.
  full.results.push_back(
      BrokerSearchResult{"f1.sig",
                         "frame",
                         "a <mark>b</mark>",
                         "2026-03-10T09:00:00+01:00",
                         "2026-03-10T09:00:02Z",
                         BrokerSearchResultContext{"com.x", "X", "Doc", "https://x.test/a"},
                         std::nullopt,
                         std::nullopt,
                         {}});
  // This result has no context, a negative span start kept as -5, and one turn without a speaker.
  // The expected JSON has no context key and a turn with no speaker key.
  full.results.push_back(BrokerSearchResult{
      "a2.sig", "audio_system", "s", "t0", "t1", std::nullopt, -5, 4000, {turn(std::nullopt)}});
  // A context with only appName set becomes an object holding just that key. The empty snippet is
  // still written as "", so empty strings are not omitted.
  full.results.push_back(
      BrokerSearchResult{"f3.sig",
                         "frame",
                         "",
                         "t",
                         "t",
                         BrokerSearchResultContext{std::nullopt, "Y", std::nullopt, std::nullopt},
                         std::nullopt,
                         std::nullopt,
                         {}});
  full.limit = 20;
  full.next_cursor = "v1:9:20:0";
  full.speaker_coverage = BrokerSpeakerCoverage{2, 3};
  full.scope_clamped = true;
  full.required_scope = "last7Days";
  // With an empty response, results, limit and scopeClamped are still written as [], 0 and false.
  // nextCursor, speakerCoverage and requiredScope are left out when they are unset.
  const Case cases[] = {
      {"full", map_search_data(full),
       R"({"results":[{"id":"f1.sig","kind":"frame","snippet":"a <mark>b</mark>",)"
       R"("startedAt":"2026-03-10T09:00:00+01:00","endedAt":"2026-03-10T09:00:02Z",)"
       R"("context":{"appBundleId":"com.x","appName":"X","windowTitle":"Doc",)"
       R"("url":"https://x.test/a"}},{"id":"a2.sig","kind":"audio_system","snippet":"s",)"
       R"("startedAt":"t0","endedAt":"t1","spanStartMs":-5,"spanEndMs":4000,)"
       R"("turns":[{"startMs":1200,"endMs":3400,"text":"hello there"}]},)"
       R"({"id":"f3.sig","kind":"frame","snippet":"","startedAt":"t","endedAt":"t",)"
       R"("context":{"appName":"Y"}}],"limit":20,"nextCursor":"v1:9:20:0",)"
       R"("speakerCoverage":{"recordingsWithUnnamedVoices":2,"recordingsWithoutSpeakerData":3},)"
       R"("scopeClamped":true,"requiredScope":"last7Days"})"},
      {"empty", map_search_data(BrokerSearchResponse{}),
       R"({"results":[],"limit":0,"scopeClamped":false})"},
  };
  expect_views(std::begin(cases), std::end(cases));
}

TEST(DataViews, TimelineDataWritesAnAbsentEndAsEmptyTextAndLeavesOutTheRest) {
  BrokerTimelineResponse full;
  full.intervals.push_back(
      BrokerTimelineInterval{"frame",
                             "2026-03-10T09:00:00Z",
                             "2026-03-10T09:05:00Z",
                             "f1.sig",
                             BrokerSearchResultContext{"com.x", std::nullopt, "Doc", std::nullopt},
                             {}});
  // This interval has no end, id or context. The view writes endedAt as "" but leaves out opaqueId
  // and context, and writes the turn's speaker 0.
  full.intervals.push_back(BrokerTimelineInterval{
      "audio_microphone", "t", std::nullopt, std::nullopt, std::nullopt, {turn(0)}});
  full.covered_from = "t";
  full.covered_to = "2026-03-10T09:00:00Z";
  full.required_scope = "allRetained";
  full.speaker_coverage = BrokerSpeakerCoverage{0, 1};
  full.limit = 2;
  full.truncated = true;
  full.scope_clamped = true;
  // In the timeline view, limit and truncated come before coveredFrom and coveredTo, whatever
  // order the fields are set in above. The empty case keeps limit, truncated and scopeClamped.
  const Case cases[] = {
      {"full", map_timeline_data(full),
       R"({"intervals":[{"kind":"frame","startedAt":"2026-03-10T09:00:00Z",)"
       R"("endedAt":"2026-03-10T09:05:00Z","opaqueId":"f1.sig","context":{"appBundleId":"com.x",)"
       R"("windowTitle":"Doc"}},{"kind":"audio_microphone","startedAt":"t","endedAt":"",)"
       R"("turns":[{"speaker":0,"startMs":1200,"endMs":3400,"text":"hello there"}]}],)"
       R"("limit":2,"truncated":true,"coveredFrom":"t","coveredTo":"2026-03-10T09:00:00Z",)"
       R"("speakerCoverage":{"recordingsWithUnnamedVoices":0,"recordingsWithoutSpeakerData":1},)"
       R"("scopeClamped":true,"requiredScope":"allRetained"})"},
      {"empty", map_timeline_data(BrokerTimelineResponse{}),
       R"({"intervals":[],"limit":0,"truncated":false,"scopeClamped":false})"},
  };
  expect_views(std::begin(cases), std::end(cases));
}

TEST(DataViews, ShowTextOpenAndSpeakersKeepTheirKeysAndOmitEmptyLists) {
  BrokerShowTextResponse audio{"a1.sig", "audio_microphone", "full text", {}, {turn(1)}};
  // This named speaker has no confidence, and its handle has no start or end, so the expected JSON
  // leaves out confidence, startMs and endMs.
  audio.speakers.push_back(
      BrokerSpeaker{"Ada", "assigned", std::nullopt, {"sp1.sig", "person", std::nullopt, {}}});
  // The confidence is text, "0.75", and is written as a JSON string. The handle's 100 and 900
  // appear as startMs and endMs.
  audio.speakers.push_back(
      BrokerSpeaker{std::nullopt, "unknown", "0.75", {"sv2.sig", "voice", 100, 900}});
  BrokerSpeakersResponse speakers;
  // The numbers map to speakingMs 5000, assignedTurns 2 and recognizedTurns 1, in that order. The
  // nameless summary below has no name key but keeps its zero counts.
  speakers.speakers.push_back(
      BrokerSpeakerSummary{"Ada", {"sp1.sig", "person", std::nullopt, std::nullopt}, 5000, 2, 1});
  speakers.speakers.push_back(BrokerSpeakerSummary{
      std::nullopt, {"sv2.sig", "voice", std::nullopt, std::nullopt}, 0, 0, 4});
  speakers.limit = 50;
  // For a frame, the empty speakers and turns lists are left out entirely. The speakers response
  // is different: the "no speakers" case keeps an empty top-level array, and it also keeps limit
  // and truncated.
  const Case cases[] = {
      {"show text of audio", show_text_data(audio),
       R"({"id":"a1.sig","kind":"audio_microphone","text":"full text","speakers":[{"name":"Ada",)"
       R"("attribution":"assigned","handle":{"id":"sp1.sig","kind":"person"}},)"
       R"({"attribution":"unknown","confidence":"0.75","handle":{"id":"sv2.sig","kind":"voice",)"
       R"("startMs":100,"endMs":900}}],"turns":[{"speaker":1,"startMs":1200,"endMs":3400,)"
       R"("text":"hello there"}]})"},
      {"show text of a frame", show_text_data({"f1.sig", "frame", "screen", {}, {}}),
       R"({"id":"f1.sig","kind":"frame","text":"screen"})"},
      {"open", open_data({"f1.sig", true}), R"({"id":"f1.sig","opened":true})"},
      {"speakers", speakers_response_json(speakers),
       R"({"speakers":[{"name":"Ada","handle":{"id":"sp1.sig","kind":"person"},)"
       R"("speakingMs":5000,"assignedTurns":2,"recognizedTurns":1},{"handle":{"id":"sv2.sig",)"
       R"("kind":"voice"},"speakingMs":0,"assignedTurns":0,"recognizedTurns":4}],"limit":50,)"
       R"("truncated":false})"},
      {"no speakers", speakers_response_json({}), R"({"speakers":[],"limit":0,"truncated":false})"},
  };
  expect_views(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace zarvo
