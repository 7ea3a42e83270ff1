// Frame: one row of the frames table with its equivalence data and, when the query joined it, the
// window metadata snapshot; and the row readers that build it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "capture_metadata/frame_metadata_snapshot.h"
#include "sql/row.h"
#include "sql/value.h"

namespace zarvo {

enum class FrameEquivalenceStatus { Ready, Quarantined };

// The stored text of a status: "ready" or "quarantined".
std::string_view frame_equivalence_status_as_str(FrameEquivalenceStatus status);
// The status stored as `text` (exact, case-sensitive), or none for any other text.
std::optional<FrameEquivalenceStatus> frame_equivalence_status_from_str(std::string_view text);

struct FrameEquivalence {
  std::optional<FrameEquivalenceStatus> status;
  std::optional<std::string> hint;
  std::optional<sql::Blob> proof;
  std::optional<std::int64_t> version;
  std::optional<std::string> error;

  bool operator==(const FrameEquivalence&) const = default;
};

struct Frame {
  std::int64_t id = 0;
  std::string session_id;
  std::string file_path;
  std::string captured_at;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  FrameEquivalence equivalence;
  std::optional<FrameMetadataSnapshot> metadata;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Frame&) const = default;
};

// Reads a frame from a row with the frames columns and, optionally, metadata_snapshot_json.
// An unknown equivalence_status fails with InvalidFrameEquivalenceStatus before anything else is
// read; snapshot JSON that does not parse fails with Json; a snapshot column that is missing or
// not text leaves the frame without metadata.
AppResult<Frame> map_frame(const sql::Row& row);
// The reader the search statements use; it reads exactly as map_frame does.
AppResult<Frame> map_frame_for_search(const sql::Row& row);

}  // namespace zarvo
