// The frame row reader: the whole record from named columns, the order in which a bad row's
// failures are reported, and the lenient reading of the joined metadata snapshot.
#include "app_infra/records/frame.h"

#include <gtest/gtest.h>

#include "app_infra/records/record_rows.h"
#include "capture_screen/frame_equivalence_scope.h"

namespace zarvo {
namespace {

using namespace zarvo::testing;
using Kind = AppInfraError::Kind;

// Baseline frame row. height and equivalence_error are NULL to show that those columns are
// optional, and file_path lies under a frames directory so the scope check below has a directory
// to take.
const RowSpec kFrameRow = {
    {"id", integer(42)},
    {"session_id", text("session-1")},
    {"file_path", text("/cap/.s-segment-2/frames/0001.png")},
    {"captured_at", text("2024-05-01T10:00:00.250+02:00")},
    {"width", integer(1440)},
    {"height", null},
    {"equivalence_hint", text("hint-a")},
    {"equivalence_proof", blob({1, 2, 3})},
    {"equivalence_version", integer(1)},
    {"equivalence_status", text("ready")},
    {"equivalence_error", null},
    {"metadata_snapshot_json", text(R"({"appName":"Editor","windowId":7})")},
    {"created_at", text("2024-05-01T08:00:01Z")},
    {"updated_at", text("2024-05-01T08:00:02Z")},
};

// The record the baseline row must read as. height and the equivalence error are never set,
// matching their NULL columns. The snapshot JSON keys appName and windowId map to app_name and
// window_id.
Frame expected_frame() {
  Frame frame;
  frame.id = 42;
  frame.session_id = "session-1";
  frame.file_path = "/cap/.s-segment-2/frames/0001.png";
  frame.captured_at = "2024-05-01T10:00:00.250+02:00";
  frame.width = 1440;
  // The stored text "ready" maps to Ready; the comparison is case-sensitive, as the failure cases
  // show.
  frame.equivalence.status = FrameEquivalenceStatus::Ready;
  frame.equivalence.hint = "hint-a";
  frame.equivalence.proof = sql::Blob{1, 2, 3};
  frame.equivalence.version = 1;
  FrameMetadataSnapshot metadata;
  metadata.app_name = "Editor";
  metadata.window_id = 7;
  frame.metadata = metadata;
  frame.created_at = "2024-05-01T08:00:01Z";
  frame.updated_at = "2024-05-01T08:00:02Z";
  return frame;
}

TEST(MapFrame, ReadsEveryColumnByNameWhateverTheColumnOrderAndExtraColumns) {
  // Two specs must read identically: the baseline, and the baseline reversed with an unknown
  // real-typed "rank" column added. Unknown extra columns are therefore ignored.
  for (const RowSpec& spec : {kFrameRow, kFrameRow.reversed().with("rank", real(-1.5))}) {
    auto frame = map_frame(spec.row());
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(*frame, expected_frame());
    // map_frame_for_search must produce the same record as map_frame from the same row.
    auto for_search = map_frame_for_search(spec.row());
    ASSERT_TRUE(for_search);
    EXPECT_EQ(*for_search, expected_frame());
  }
  // The record's image path is what places the frame in its capture workspace.
  const auto scope = CapturedFrameEquivalenceScope::from_frame(expected_frame());
  ASSERT_TRUE(scope);
  // Worked case: "/cap/.s-segment-2/frames/0001.png" gives "/cap/.s-segment-2/frames/", with the
  // file name dropped and the trailing slash kept.
  EXPECT_EQ(scope->text, "/cap/.s-segment-2/frames/");
}

TEST(MapFrame, StatusAndSnapshotVariantsReadAsStored) {
  struct Case {
    const char* name;
    RowSpec row;
    std::optional<FrameEquivalenceStatus> status;
    std::optional<FrameMetadataSnapshot> metadata;
  };
  // A NULL status reads as no status rather than failing. A snapshot column that is missing, NULL
  // or not text reads as no metadata. The text "{}" reads as a default snapshot, which is distinct
  // from std::nullopt.
  const Case cases[] = {
      {"NULL status", kFrameRow.with("equivalence_status", null), std::nullopt,
       expected_frame().metadata},
      {"quarantined", kFrameRow.with("equivalence_status", text("quarantined")),
       FrameEquivalenceStatus::Quarantined, expected_frame().metadata},
      {"no snapshot column", kFrameRow.without("metadata_snapshot_json"),
       FrameEquivalenceStatus::Ready, std::nullopt},
      {"NULL snapshot", kFrameRow.with("metadata_snapshot_json", null),
       FrameEquivalenceStatus::Ready, std::nullopt},
      {"snapshot that is not text", kFrameRow.with("metadata_snapshot_json", blob({'{', '}'})),
       FrameEquivalenceStatus::Ready, std::nullopt},
      {"empty snapshot object", kFrameRow.with("metadata_snapshot_json", text("{}")),
       FrameEquivalenceStatus::Ready, FrameMetadataSnapshot{}},
  };
  for (const auto& c : cases) {
    auto frame = map_frame(c.row.row());
    ASSERT_TRUE(frame) << c.name << ": " << frame.error().message();
    EXPECT_EQ(frame->equivalence.status, c.status) << c.name;
    EXPECT_EQ(frame->metadata, c.metadata) << c.name;
  }
}

TEST(MapFrame, BadRowsFailWithTheFirstFailureInReadOrder) {
  // These cases fix the read order. The status is checked before the snapshot, since "stale" is
  // reported over bad JSON, and the snapshot is checked before the id, since the duplicate appName
  // is reported over the NULL id. Duplicate JSON keys are rejected. A status stored as an integer
  // is a Sql decoding failure, not an invalid status. Unlike a blob snapshot, text that is not
  // JSON fails with Kind::Json.
  expect_read_failures(
      map_frame,
      {
          {"status with a capital letter", kFrameRow.with("equivalence_status", text("Ready")),
           Kind::InvalidFrameEquivalenceStatus, "invalid frame equivalence status: Ready"},
          {"unknown status before bad snapshot JSON",
           kFrameRow.with("equivalence_status", text("stale"))
               .with("metadata_snapshot_json", text("not json")),
           Kind::InvalidFrameEquivalenceStatus, "invalid frame equivalence status: stale"},
          {"status stored as an integer", kFrameRow.with("equivalence_status", integer(1)),
           Kind::Sql,
           "database error: error occurred while decoding column \"equivalence_status\""},
          {"snapshot that is not JSON", kFrameRow.with("metadata_snapshot_json", text("not json")),
           Kind::Json, "json error: expected ident at line 1 column 2"},
          {"snapshot JSON before a NULL id",
           kFrameRow.with("metadata_snapshot_json", text(R"({"appName":"a","appName":"b"})"))
               .with("id", null),
           Kind::Json, "json error: duplicate field `appName`"},
          {"NULL id", kFrameRow.with("id", null), Kind::Sql,
           "database error: error occurred while decoding column \"id\": unexpected null"},
          {"session id stored as an integer", kFrameRow.with("session_id", integer(1)), Kind::Sql,
           "database error: error occurred while decoding column \"session_id\""},
          {"width stored as text", kFrameRow.with("width", text("1440")), Kind::Sql,
           "database error: error occurred while decoding column \"width\""},
          {"proof stored as a number", kFrameRow.with("equivalence_proof", integer(3)), Kind::Sql,
           "database error: error occurred while decoding column \"equivalence_proof\""},
          {"missing updated_at", kFrameRow.without("updated_at"), Kind::Sql,
           "database error: no column found for name: updated_at"},
      });
}

}  // namespace
}  // namespace zarvo
