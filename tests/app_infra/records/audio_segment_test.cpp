// The audio segment row reader: the source kind read as system audio only for the exact stored
// text, and the columns that must not be NULL.
#include "app_infra/records/audio_segment.h"

#include <gtest/gtest.h>

#include "app_infra/records/record_rows.h"

namespace zarvo {
namespace {

using namespace zarvo::testing;
using Kind = AppInfraError::Kind;

// Baseline row that every case edits: each required column holds a value of its expected storage
// type and capture_segment_id is set, so a case that changes one column can blame any failure on
// that change alone.
const RowSpec kSegmentRow = {
    {"id", integer(9)},
    {"source_kind", text("system_audio")},
    {"source_session_id", text("audio-session")},
    {"segment_index", integer(3)},
    {"file_path", text("/cap/audio/3.m4a")},
    {"started_at", text("2024-05-01T10:00:00Z")},
    {"ended_at", text("2024-05-01T10:05:00Z")},
    {"capture_segment_id", integer(77)},
    {"created_at", text("2024-05-01T10:05:01Z")},
    {"updated_at", text("2024-05-01T10:05:02Z")},
};

TEST(MapAudioSegment, ReadsEveryColumnByName) {
  // The reversed column order must still read into the same record, so no reader step may depend
  // on where a column sits in the row.
  auto segment = map_audio_segment(kSegmentRow.reversed().row());
  ASSERT_TRUE(segment) << segment.error().message();
  // Aggregate initialisation follows AudioSegment's member order, so reordering the struct's
  // members means reordering this list as well.
  const AudioSegment expected{9,
                              AudioSegmentSourceKind::SystemAudio,
                              "audio-session",
                              3,
                              "/cap/audio/3.m4a",
                              "2024-05-01T10:00:00Z",
                              "2024-05-01T10:05:00Z",
                              77,
                              "2024-05-01T10:05:01Z",
                              "2024-05-01T10:05:02Z"};
  EXPECT_EQ(*segment, expected);
  auto without_capture_segment =
      map_audio_segment(kSegmentRow.with("capture_segment_id", null).row());
  ASSERT_TRUE(without_capture_segment);
  EXPECT_EQ(without_capture_segment->capture_segment_id, std::nullopt);
}

TEST(MapAudioSegment, OnlyTheExactSystemAudioTextReadsAsSystemAudio) {
  struct Case {
    const char* stored;
    AudioSegmentSourceKind kind;
  };
  // Any stored text other than exactly "system_audio" reads as Microphone, including a different
  // case, a trailing space and the empty string. Unknown text is never an error; the ASSERT_TRUE
  // below checks this for each case.
  const Case cases[] = {
      {"system_audio", AudioSegmentSourceKind::SystemAudio},
      {"microphone", AudioSegmentSourceKind::Microphone},
      {"speaker", AudioSegmentSourceKind::Microphone},
      {"mic", AudioSegmentSourceKind::Microphone},
      {"", AudioSegmentSourceKind::Microphone},
      {"SYSTEM_AUDIO", AudioSegmentSourceKind::Microphone},
      {"system_audio ", AudioSegmentSourceKind::Microphone},
  };
  for (const auto& c : cases) {
    // Each case changes only source_kind, and streaming c.stored names the case that failed.
    auto segment = map_audio_segment(kSegmentRow.with("source_kind", text(c.stored)).row());
    ASSERT_TRUE(segment) << c.stored;
    EXPECT_EQ(segment->source_kind, c.kind) << c.stored;
  }
}

TEST(MapAudioSegment, NullOrMistypedRequiredColumnsFailWithSqlError) {
  // Three kinds of failure, each reported as Kind::Sql: a NULL in a required column ends with
  // "unexpected null", a wrong storage type (a real for an integer, a blob for text) is a decoding
  // error, and an absent column is "no column found". Only the start of each message is compared.
  expect_read_failures(
      map_audio_segment,
      {
          {"NULL source kind", kSegmentRow.with("source_kind", null), Kind::Sql,
           "database error: error occurred while decoding column \"source_kind\": unexpected null"},
          {"segment index stored as a real", kSegmentRow.with("segment_index", real(3.0)),
           Kind::Sql, "database error: error occurred while decoding column \"segment_index\""},
          {"start time stored as a blob", kSegmentRow.with("started_at", blob({'x'})), Kind::Sql,
           "database error: error occurred while decoding column \"started_at\""},
          {"missing end time", kSegmentRow.without("ended_at"), Kind::Sql,
           "database error: no column found for name: ended_at"},
      });
}

}  // namespace
}  // namespace zarvo
