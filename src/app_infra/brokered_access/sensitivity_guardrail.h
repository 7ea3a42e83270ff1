// The sensitivity guardrail: keeps activities and conclusions about health, sexuality, religion,
// politics and personal circumstances out of every brokered answer. A record is classed by the
// whole words of two of its texts against five fixed word lists; pure functions without state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::sensitivity {

// The five classes, in the order in which their word lists are tried.
enum class SensitiveCategory { Health, Sexuality, Religion, Politics, Circumstances };

// A space, the text's words lowercased character by character (without context rules) and
// separated by single spaces, then a space: "Mental-Health!!" gives " mental health ", and the
// empty text gives " ".
std::string normalize(std::string_view text);

// True when some word of the list, normalized the same way, occurs in `normalized_text` as a run
// of whole words. The list is searched in order and the search stops at the first match.
bool matches_any(std::string_view normalized_text, std::span<const std::string_view> words);

// The class of the first word list that matches the two texts joined by one space.
std::optional<SensitiveCategory> category_of(std::string_view first, std::string_view second);

// The two texts (an activity's title and summary, or a conclusion's subject and statement) name
// a sensitive topic.
bool is_sensitive(std::string_view first, std::string_view second);

// The word list of one class, in its declared order.
std::span<const std::string_view> sensitive_words(SensitiveCategory category);

}  // namespace zarvo::sensitivity
