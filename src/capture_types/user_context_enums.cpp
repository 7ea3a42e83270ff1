// The stored texts of the user-context enumerations, in declared order.
#include "capture_types/user_context_enums.h"

#include <array>
#include <cstddef>

namespace zarvo {

namespace {

// Each table is indexed by the enumerator's value, so the texts must stay in declaration order and
// the array sizes must match the enumerator counts. An enumerator inserted without its text at the
// same position shifts every later name.
constexpr std::array<std::string_view, 8> kCategoryTexts = {
    "creating", "communication", "meetings", "research",
    "learning", "organizing",    "personal", "entertainment"};
constexpr std::array<std::string_view, 3> kFocusTexts = {"deep", "mixed", "distracted"};
constexpr std::array<std::string_view, 4> kStatusTexts = {"visible", "faded", "dismissed",
                                                          "superseded"};

// A linear search that returns the matching index cast back to the enumeration; for example,
// "research" sits at index 3 and becomes ActivityCategory::Research. An absent text and an
// unmatched text both give nullopt.
template <class Enum, std::size_t N>
std::optional<Enum> find_text(const std::array<std::string_view, N>& texts,
                              std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == *text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// operator[] does not check the index, so only declared enumerators may be passed here and to the
// two overloads below.
std::string_view snake_case_enum_string(ActivityCategory category) {
  return kCategoryTexts[static_cast<std::size_t>(category)];
}

std::string_view snake_case_enum_string(FocusLevel focus) {
  return kFocusTexts[static_cast<std::size_t>(focus)];
}

std::string_view snake_case_enum_string(ConclusionStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}

std::optional<ActivityCategory> category_from_str(std::optional<std::string_view> text) {
  return find_text<ActivityCategory>(kCategoryTexts, text);
}

std::optional<FocusLevel> focus_from_str(std::optional<std::string_view> text) {
  return find_text<FocusLevel>(kFocusTexts, text);
}

// An unknown text such as "hidden" reads as Visible.
ConclusionStatus conclusion_status_from_str(std::string_view text) {
  return find_text<ConclusionStatus>(kStatusTexts, text).value_or(ConclusionStatus::Visible);
}

// The comparison is exact, so "Contradict" or "contradicting" read as Supporting.
EvidenceStance evidence_stance_from_str(std::string_view text) {
  return text == "contradict" ? EvidenceStance::Contradicting : EvidenceStance::Supporting;
}

}  // namespace zarvo
