// The enumerations of the user context that the desktop app derives: activity categories, focus
// levels, conclusion statuses and evidence stances, with the texts under which they are stored.
#pragma once

#include <optional>
#include <string_view>

namespace zarvo {

enum class ActivityCategory {
  Creating,
  Communication,
  Meetings,
  Research,
  Learning,
  Organizing,
  Personal,
  Entertainment
};

enum class FocusLevel { Deep, Mixed, Distracted };

enum class ConclusionStatus { Visible, Faded, Dismissed, Superseded };

enum class EvidenceStance { Supporting, Contradicting };

// The stored text of a value, which is also the name that answers show: "creating", "deep",
// "visible" and so on.
std::string_view snake_case_enum_string(ActivityCategory category);
std::string_view snake_case_enum_string(FocusLevel focus);
std::string_view snake_case_enum_string(ConclusionStatus status);

// Stored texts are compared exactly and case-sensitively. A text that names no value, and an
// absent text, read as no category or no focus.
std::optional<ActivityCategory> category_from_str(std::optional<std::string_view> text);
std::optional<FocusLevel> focus_from_str(std::optional<std::string_view> text);
// Any text that names no status reads as visible.
ConclusionStatus conclusion_status_from_str(std::string_view text);
// Only "contradict" reads as contradicting; every other text supports.
EvidenceStance evidence_stance_from_str(std::string_view text);

}  // namespace zarvo
