// The speaker turn row reader: clamped positions, integer flags, the narrowed score, and the
// joined voice label that must be present.
#include "app_infra/records/speaker_turn.h"

#include <gtest/gtest.h>

#include "app_infra/records/record_rows.h"

namespace zarvo {
namespace {

using namespace zarvo::testing;
using Kind = AppInfraError::Kind;

// Baseline turn: segment_cluster_id and recognition_person_id are NULL as optional columns, the
// flags are 0 and 1, and 0.75 is exactly representable as a float, so the narrowed score compares
// exactly.
const RowSpec kTurnRow = {
    {"id", integer(5)},
    {"audio_segment_id", integer(9)},
    {"session_id", text("audio-session")},
    {"cluster_id", integer(11)},
    {"segment_cluster_id", null},
    {"start_ms", integer(1200)},
    {"end_ms", integer(3400)},
    {"transcript_text", text("hello there")},
    {"overlaps", integer(0)},
    {"provider_cluster_id", text("SPEAKER_01")},
    {"speaker_label", text("Speaker 1")},
    {"person_id", integer(2)},
    {"person_link_auto", integer(1)},
    {"recognition_person_id", null},
    {"recognition_confidence", text("high")},
    {"recognition_score", real(0.75)},
};

TEST(MapSpeakerTurnView, ReadsEveryColumnByName) {
  auto turn = map_speaker_turn_view(kTurnRow.reversed().row());
  ASSERT_TRUE(turn) << turn.error().message();
  // Fields left unset here must equal what the NULL columns read as.
  SpeakerTurnView expected;
  expected.id = 5;
  expected.audio_segment_id = 9;
  expected.session_id = "audio-session";
  expected.cluster_id = 11;
  expected.provider_cluster_id = "SPEAKER_01";
  expected.speaker_label = "Speaker 1";
  expected.person_id = 2;
  expected.person_link_auto = true;
  expected.recognition_confidence = "high";
  expected.recognition_score = 0.75f;
  expected.start_ms = 1200;
  expected.end_ms = 3400;
  expected.transcript_text = "hello there";
  EXPECT_EQ(*turn, expected);
}

TEST(MapSpeakerTurnView, StoredValuesAreNormalisedAsRead) {
  struct Case {
    const char* name;
    RowSpec row;
    std::int64_t start_ms, end_ms;
    bool person_link_auto, overlaps;
    std::optional<float> score;
  };
  // Positions below zero clamp to 0 (-5 and -1 both give 0). Any non-zero flag, including -1 and
  // 2, reads as true. The integer 1 reads as the score 1.0f. The real 0.1 matches 0.1f only after
  // narrowing to 32 bits. A NULL score reads as no score.
  const Case cases[] = {
      {"negative positions read as 0",
       kTurnRow.with("start_ms", integer(-5)).with("end_ms", integer(-1)), 0, 0, true, false,
       0.75f},
      {"any non-zero flag is true",
       kTurnRow.with("overlaps", integer(2)).with("person_link_auto", integer(-1)), 1200, 3400,
       true, true, 0.75f},
      {"a zero flag is false", kTurnRow.with("person_link_auto", integer(0)), 1200, 3400, false,
       false, 0.75f},
      {"a score stored as an integer", kTurnRow.with("recognition_score", integer(1)), 1200, 3400,
       true, false, 1.0f},
      {"a score narrowed to 32 bits", kTurnRow.with("recognition_score", real(0.1)), 1200, 3400,
       true, false, 0.1f},
      {"no score", kTurnRow.with("recognition_score", null), 1200, 3400, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case changes only the columns it names, so positions, flags and score keep their
    // baseline values otherwise.
    auto turn = map_speaker_turn_view(c.row.row());
    ASSERT_TRUE(turn) << c.name << ": " << turn.error().message();
    EXPECT_EQ(turn->start_ms, c.start_ms) << c.name;
    EXPECT_EQ(turn->end_ms, c.end_ms) << c.name;
    EXPECT_EQ(turn->person_link_auto, c.person_link_auto) << c.name;
    EXPECT_EQ(turn->overlaps, c.overlaps) << c.name;
    EXPECT_EQ(turn->recognition_score, c.score) << c.name;
  }
}

TEST(MapSpeakerTurnView, NullOrMistypedRequiredColumnsFailWithSqlError) {
  // The joined speaker_label must not be NULL, and neither must the overlaps flag. A real start of
  // 1.5 fails instead of truncating, and a text score fails even though an integer score is
  // accepted.
  expect_read_failures(
      map_speaker_turn_view,
      {
          {"a voice with neither a transcript label nor a stable label",
           kTurnRow.with("speaker_label", null), Kind::Sql,
           "database error: error occurred while decoding column \"speaker_label\": unexpected "
           "null"},
          {"NULL overlap flag", kTurnRow.with("overlaps", null), Kind::Sql,
           "database error: error occurred while decoding column \"overlaps\""},
          {"start stored as a real", kTurnRow.with("start_ms", real(1.5)), Kind::Sql,
           "database error: error occurred while decoding column \"start_ms\""},
          {"score stored as text", kTurnRow.with("recognition_score", text("0.5")), Kind::Sql,
           "database error: error occurred while decoding column \"recognition_score\""},
          {"missing provider cluster id", kTurnRow.without("provider_cluster_id"), Kind::Sql,
           "database error: no column found for name: provider_cluster_id"},
      });
}

}  // namespace
}  // namespace zarvo
