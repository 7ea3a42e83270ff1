// The JSON forms of the speaker records: keys in declared order, absent optional members left out
// rather than written as null, and an absent coverage written as null.
#include "app_infra/brokered_access/speakers/speaker_json.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

// Each speaker record (handle, speaker, turn, speakers answer, coverage) goes through its JSON
// writer, and the dumped text is compared with an exact string, so both key order and left-out
// keys are checked. All cases sit in one table, checked in a single loop.
TEST(SpeakerJson, WritesKeysInOrderAndLeavesAbsentMembersOut) {
  const BrokerSpeakerHandle voice{"sv9:gg1.x", "voice", 100, 2500};
  // With no span, the person handle's JSON has no startMs or endMs keys.
  const BrokerSpeakerHandle person{"sp1:gg1.y", "person", std::nullopt, std::nullopt};
  // Same id as `voice` but without a span, so the summary's handle dumps with only id and kind.
  const BrokerSpeakerHandle summary_voice{"sv9:gg1.x", "voice", std::nullopt, std::nullopt};
  // The unnamed second summary has zero totals, which are still written, while its absent name is
  // left out.
  const BrokerSpeakersResponse speakers{
      {{"Ada", person, 1200, 3, 1}, {std::nullopt, summary_voice, 0, 0, 0}}, 20, true};

  struct Case {
    std::string name;
    // ordered_json keeps insertion order, so dump() shows the writer's key order instead of
    // sorting keys.
    nlohmann::ordered_json json;
    std::string expected;
  };
  const Case cases[] = {
      {"voice handle with span", speaker_handle_json(voice),
       R"({"id":"sv9:gg1.x","kind":"voice","startMs":100,"endMs":2500})"},
      {"person handle", speaker_handle_json(person), R"({"id":"sp1:gg1.y","kind":"person"})"},
      {"recognized speaker", speaker_json({"Ada", "recognized", "0.93", person}),
       R"({"name":"Ada","attribution":"recognized","confidence":"0.93",)"
       R"("handle":{"id":"sp1:gg1.y","kind":"person"}})"},
      {"unknown speaker", speaker_json({std::nullopt, "unknown", std::nullopt, voice}),
       R"({"attribution":"unknown","handle":{"id":"sv9:gg1.x","kind":"voice","startMs":100,)"
       R"("endMs":2500}})"},
      {"turn of a speaker", speaker_turn_json({2, 10, 20, "hi"}),
       R"({"speaker":2,"startMs":10,"endMs":20,"text":"hi"})"},
      {"speaker-filtered turn", speaker_turn_json({std::nullopt, 10, 20, "hi"}),
       R"({"startMs":10,"endMs":20,"text":"hi"})"},
      {"speakers answer", speakers_response_json(speakers),
       R"({"speakers":[{"name":"Ada","handle":{"id":"sp1:gg1.y","kind":"person"},)"
       R"("speakingMs":1200,"assignedTurns":3,"recognizedTurns":1},)"
       R"({"handle":{"id":"sv9:gg1.x","kind":"voice"},"speakingMs":0,"assignedTurns":0,"recognizedTurns":0}],"limit":20,"truncated":true})"},
      {"empty speakers answer", speakers_response_json({{}, 1, false}),
       R"({"speakers":[],"limit":1,"truncated":false})"},
      {"coverage", speaker_coverage_json(BrokerSpeakerCoverage{4, 0}),
       R"({"recordingsWithUnnamedVoices":4,"recordingsWithoutSpeakerData":0})"},
      {"absent coverage", speaker_coverage_json(std::nullopt), "null"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case name, since every case shares one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.json.dump(), c.expected);
  }
}

}  // namespace
}  // namespace zarvo
