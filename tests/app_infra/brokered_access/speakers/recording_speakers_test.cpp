// One recording's speakers: who each turn is attributed to, how repeated speakers collapse into
// one entry, the span of an unnamed voice, and that a recording without turns reads no profiles.
#include "app_infra/brokered_access/speakers/recording_speakers.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "app_infra/brokered_access/speakers/opened_infra.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"

namespace zarvo {
namespace {

// The same secret signs the expected handles built below and is passed to the code under test, so
// handles from both sides compare equal.
const OpaqueSecret kSecret(32, 3);
// Profile names by person id. Persons 98 and 99 in the cases are left out on purpose, so a link or
// recognition pointing at them yields an unnamed voice.
const std::unordered_map<std::int64_t, std::string> kNames = {{1, "Ada"}, {2, "Grace"}};

// A turn of `cluster` with the cluster's person link and recognition.
SpeakerTurnView turn(std::int64_t cluster, std::int64_t start, std::int64_t end,
                     std::optional<std::string> text, std::optional<std::int64_t> person = {},
                     bool link_auto = false, std::optional<std::int64_t> recognized = {},
                     std::optional<std::string> confidence = {}) {
  SpeakerTurnView view;
  view.cluster_id = cluster;
  view.start_ms = start;
  view.end_ms = end;
  view.transcript_text = std::move(text);
  view.person_id = person;
  // An automatic link is reported as "recognized" with the cluster's confidence. A manual link is
  // "assigned" and carries no confidence.
  view.person_link_auto = link_auto;
  view.recognition_person_id = recognized;
  view.recognition_confidence = std::move(confidence);
  return view;
}

// Expected entry for a named speaker. Its handle is bound to grant "g1" and has no span.
BrokerSpeaker person(std::int64_t id, std::string name, std::string attribution,
                     std::optional<std::string> confidence = {}) {
  return {std::move(name), std::move(attribution), std::move(confidence),
          person_handle(id, "g1", kSecret)};
}

// Expected entry for an unnamed voice. It has no name or confidence, and its handle carries the
// span the collapse derives from that cluster's turns.
BrokerSpeaker voice(std::int64_t cluster, std::uint64_t start, std::uint64_t end) {
  return {std::nullopt, "unknown", std::nullopt,
          voice_handle(cluster, SpeakerSpan{start, end}, "g1", kSecret)};
}

TEST(RecordingSpeakers, CollapseAttributesEachTurnAndListsSpeakersOnceInFirstTurnOrder) {
  struct Case {
    std::string name;
    std::vector<SpeakerTurnView> turns;
    BrokerRecordingSpeakers expected;
  };
  // Each expected turn begins with the index of its speaker in the speaker list. In the second
  // case, "again" points back to 0 because the collapse groups clusters 8 and 10 by their shared
  // person 1, not by cluster. In the blank case, voice 8 spans 0–50, so its blank turn still
  // widens the span.
  const Case cases[] = {
      {"voice span ends at the largest turn end, not the last one",
       {turn(7, 0, 1000, "a"), turn(7, 2000, 6000, "b"), turn(7, 3000, 4000, "c")},
       {{voice(7, 0, 6000)}, {{0, 0, 1000, "a"}, {0, 2000, 6000, "b"}, {0, 3000, 4000, "c"}}}},
      {"automatic link first, manual link later: listed once as assigned at the first index",
       {turn(8, 0, 500, "hi", 1, true, std::nullopt, "0.8"), turn(9, 600, 900, "yo"),
        turn(10, 1000, 1500, "again", 1, false)},
       {{person(1, "Ada", "assigned"), voice(9, 600, 900)},
        {{0, 0, 500, "hi"}, {1, 600, 900, "yo"}, {0, 1000, 1500, "again"}}}},
      {"manual link first is not replaced by a later automatic one",
       {turn(8, 0, 500, "hi", 1, false), turn(9, 600, 900, "yo", 1, true, std::nullopt, "0.5")},
       {{person(1, "Ada", "assigned")}, {{0, 0, 500, "hi"}, {0, 600, 900, "yo"}}}},
      {"automatic link is recognized with the cluster's confidence, the linked person named",
       {turn(8, 0, 500, "hi", 1, true, 2, "0.93")},
       {{person(1, "Ada", "recognized", "0.93")}, {{0, 0, 500, "hi"}}}},
      {"recognition alone names the recognized person",
       {turn(8, 0, 500, "hi", std::nullopt, false, 2, "0.61")},
       {{person(2, "Grace", "recognized", "0.61")}, {{0, 0, 500, "hi"}}}},
      {"a link to a person without a profile is an unnamed voice despite a known recognition",
       {turn(8, 100, 500, "hi", 99, false, 2, "0.9")},
       {{voice(8, 100, 500)}, {{0, 100, 500, "hi"}}}},
      {"recognition of an unknown person is an unnamed voice",
       {turn(8, 100, 500, "hi", std::nullopt, false, 98, "0.9")},
       {{voice(8, 100, 500)}, {{0, 100, 500, "hi"}}}},
      {"blank and missing transcripts add their speaker but no turn; text is trimmed",
       {turn(8, 0, 10, " \n\t"), turn(9, 20, 30, std::nullopt), turn(8, 40, 50, "  said  ")},
       {{voice(8, 0, 50), voice(9, 20, 30)}, {{0, 40, 50, "said"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The speaker list follows first appearance in the turns. Speaker handles are bound to "g1",
    // like the expected ones.
    EXPECT_EQ(broker_collapse_speakers(c.turns, kNames, "g1", kSecret), c.expected);
  }
}

// Recording 1 holds two turns, listed out of order: the unnamed voice 11 at 500–900 ms, then Ada
// (cluster 10, a manual link) at 0–400 ms. Recording 2 holds none. With `unreadable_profile`, a
// profile whose name is missing makes every read of the profiles fail.
AppResult<AppInfra> open_recordings(fixtures::OpenedIndex& index, bool unreadable_profile) {
  const auto& fixture = index.fixture();
  // Recording 2 gets no turns. The turns-free test reads it.
  fixtures::insert_audio_segment(fixture, {.id = 1});
  fixtures::insert_audio_segment(fixture, {.id = 2});
  fixtures::insert_person_profile(fixture, {.id = 1, .display_name = "Ada"});
  if (unreadable_profile) {
    // Raw SQL stores a NULL name, which the profile read cannot turn into a speaker name.
    fixture.exec("INSERT INTO person_profiles(id, display_name) VALUES (5, NULL)");
  }
  fixtures::insert_speaker_cluster(fixture, {.id = 10, .person_id = 1});
  fixtures::insert_speaker_cluster(fixture, {.id = 11});
  // Row id 1 starts later than row id 2. The expected order then shows that turns are ordered by
  // start, not by insertion.
  fixtures::insert_speaker_turn(fixture, {.id = 1,
                                          .audio_segment_id = 1,
                                          .cluster_id = 11,
                                          .start_ms = 500,
                                          .end_ms = 900,
                                          .transcript_text = "second"});
  fixtures::insert_speaker_turn(fixture, {.id = 2,
                                          .audio_segment_id = 1,
                                          .cluster_id = 10,
                                          .start_ms = 0,
                                          .end_ms = 400,
                                          .transcript_text = "first"});
  // open_infra closes the fixture before reopening it read-only, so it must come after every
  // insert.
  return testing::open_infra(index);
}

TEST(RecordingSpeakers, ForAudioNamesPeopleFromProfilesInTurnOrder) {
  fixtures::OpenedIndex index;
  auto infra = open_recordings(index, false);
  ASSERT_TRUE(infra) << infra.error().message();
  // Reads recording 1's turns and names them from the profiles. Handles are bound to "g1".
  const auto read = index.run(broker_speakers_for_audio(*infra, 1, "g1", kSecret));
  ASSERT_TRUE(read) << read.error().message();
  // Ada is index 0 because her turn starts at 0 ms. Voice 11's span is its single turn, 500–900.
  EXPECT_EQ(*read, (BrokerRecordingSpeakers{{person(1, "Ada", "assigned"), voice(11, 500, 900)},
                                            {{0, 0, 400, "first"}, {1, 500, 900, "second"}}}));
}

TEST(RecordingSpeakers, ForAudioWithoutTurnsReadsNoProfiles) {
  fixtures::OpenedIndex index;
  // The unreadable profile is present here, so success below depends on the profiles never being
  // read.
  auto infra = open_recordings(index, true);
  ASSERT_TRUE(infra) << infra.error().message();
  // Recording 2 has no turns, so the read succeeds with an empty result despite the NULL-named
  // profile.
  const auto empty = index.run(broker_speakers_for_audio(*infra, 2, "g1", kSecret));
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, BrokerRecordingSpeakers{});
  // The same index with turns does read the profiles, and fails on the unreadable one.
  EXPECT_FALSE(index.run(broker_speakers_for_audio(*infra, 1, "g1", kSecret)));
}

}  // namespace
}  // namespace zarvo
