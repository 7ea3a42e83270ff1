// The frame row reader. Its read order decides which failure a bad row reports: the status
// first, then the snapshot, then the plain columns.
#include "app_infra/records/frame.h"

#include "app_infra/records/column_read.h"

namespace zarvo {

using records::read_column;

std::string_view frame_equivalence_status_as_str(FrameEquivalenceStatus status) {
  switch (status) {
    case FrameEquivalenceStatus::Ready:
      return "ready";
    case FrameEquivalenceStatus::Quarantined:
      return "quarantined";
  }
  return "ready";
}

std::optional<FrameEquivalenceStatus> frame_equivalence_status_from_str(std::string_view text) {
  if (text == "ready") return FrameEquivalenceStatus::Ready;
  if (text == "quarantined") return FrameEquivalenceStatus::Quarantined;
  return std::nullopt;
}

namespace {

AppResult<std::optional<FrameMetadataSnapshot>> read_metadata(const sql::Row& row) {
  // A snapshot column that is absent from the row or holds no text means the query carried no
  // usable snapshot; that is not a failure of the frame.
  auto json = row.get<std::optional<std::string>>("metadata_snapshot_json");
  if (!json || !*json) return std::optional<FrameMetadataSnapshot>();
  auto snapshot = FrameMetadataSnapshot::from_json(**json);
  if (!snapshot) return AppInfraError::Json(snapshot.error().to_string());
  return std::optional<FrameMetadataSnapshot>(std::move(*snapshot));
}

}  // namespace

AppResult<Frame> map_frame(const sql::Row& row) {
  Frame frame;
  auto status = read_column<std::optional<std::string>>(row, "equivalence_status");
  if (!status) return status.error();
  if (*status) {
    frame.equivalence.status = frame_equivalence_status_from_str(**status);
    if (!frame.equivalence.status) {
      return AppInfraError::InvalidFrameEquivalenceStatus(std::move(**status));
    }
  }

  auto metadata = read_metadata(row);
  if (!metadata) return metadata.error();
  frame.metadata = std::move(*metadata);

  records::ColumnReader columns(row);
  columns.read(frame.id, "id");
  columns.read(frame.session_id, "session_id");
  columns.read(frame.file_path, "file_path");
  columns.read(frame.captured_at, "captured_at");
  columns.read(frame.width, "width");
  columns.read(frame.height, "height");
  columns.read(frame.equivalence.hint, "equivalence_hint");
  columns.read(frame.equivalence.proof, "equivalence_proof");
  columns.read(frame.equivalence.version, "equivalence_version");
  columns.read(frame.equivalence.error, "equivalence_error");
  columns.read(frame.created_at, "created_at");
  columns.read(frame.updated_at, "updated_at");
  return columns.finish(std::move(frame));
}

AppResult<Frame> map_frame_for_search(const sql::Row& row) { return map_frame(row); }

}  // namespace zarvo
