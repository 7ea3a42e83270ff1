// The user-context records: activities (spans of time with a title, a summary, a category and a
// focus level, backed by evidence such as frames) and conclusions (statements about the user,
// backed or contradicted by activities). Ids and `_ms` times are as the capture index stores
// them: signed 64-bit integers, times in Unix milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_types/user_context_enums.h"

namespace zarvo {

struct ActivityEvidenceRef {
  std::string subject_type;  // "frame", "audio_segment", ...
  std::int64_t subject_id = 0;
  std::optional<std::int64_t> captured_at_ms;
  bool is_headline = false;

  friend bool operator==(const ActivityEvidenceRef&, const ActivityEvidenceRef&) = default;
};

struct Activity {
  std::int64_t id = 0;
  std::string title;
  std::string summary;
  std::optional<ActivityCategory> category;
  std::optional<FocusLevel> focus;
  std::int64_t started_at_ms = 0;
  std::int64_t ended_at_ms = 0;
  std::int64_t created_at_ms = 0;
  std::vector<ActivityEvidenceRef> evidence;  // empty unless the listing loads it

  friend bool operator==(const Activity&, const Activity&) = default;
};

struct ConclusionEvidenceRef {
  std::int64_t activity_id = 0;
  EvidenceStance stance = EvidenceStance::Supporting;
  // Absent when the activity no longer exists.
  std::optional<std::string> activity_title;
  std::optional<std::int64_t> activity_started_at_ms;

  friend bool operator==(const ConclusionEvidenceRef&, const ConclusionEvidenceRef&) = default;
};

struct Conclusion {
  std::int64_t id = 0;
  std::string subject;
  std::string statement;
  double confidence = 0.0;
  ConclusionStatus status = ConclusionStatus::Visible;
  bool pinned = false;
  std::int64_t formed_at_ms = 0;
  std::int64_t last_supported_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  // Filled only from rows that carry columns of these names.
  std::optional<std::string> replaced_statement;
  std::optional<std::int64_t> replaced_at_ms;
  std::vector<ConclusionEvidenceRef> evidence;

  friend bool operator==(const Conclusion&, const Conclusion&) = default;
};

}  // namespace zarvo
