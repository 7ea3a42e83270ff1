// SpeakerTurnView: one diarized stretch of speech joined with the voice (recording speaker cluster)
// it was attributed to, and its reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo {

struct SpeakerTurnView {
  std::int64_t id = 0;
  std::int64_t audio_segment_id = 0;
  std::string session_id;
  std::int64_t cluster_id = 0;
  std::optional<std::int64_t> segment_cluster_id;
  std::string provider_cluster_id;
  std::string speaker_label;
  std::optional<std::int64_t> person_id;
  bool person_link_auto = false;
  std::optional<std::int64_t> recognition_person_id;
  std::optional<std::string> recognition_confidence;
  std::optional<float> recognition_score;
  std::int64_t start_ms = 0;  // never negative
  std::int64_t end_ms = 0;    // never negative
  std::optional<std::string> transcript_text;
  bool overlaps = false;

  bool operator==(const SpeakerTurnView&) const = default;
};

// Reads a turn. Negative start_ms and end_ms read as 0; the flags are true for any non-zero
// integer; recognition_score is narrowed to a 32-bit float.
AppResult<SpeakerTurnView> map_speaker_turn_view(const sql::Row& row);

}  // namespace zarvo
