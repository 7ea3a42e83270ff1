// Alphanumeric characters from ICU's character properties.
#include "app_infra/search/word_parts.h"

#include <unicode/uchar.h>

namespace zarvo::search {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text) {
  std::vector<std::u32string> parts;
  std::u32string current;
  for (const char32_t c : text) {
    if (is_alphanumeric(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      parts.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace zarvo::search
