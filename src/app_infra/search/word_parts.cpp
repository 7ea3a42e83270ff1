// The split of query text at characters that are not alphanumeric.
#include "app_infra/search/word_parts.h"

#include "text/alphanumeric.h"

namespace zarvo::search {

std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text) {
  std::vector<std::u32string> parts;
  std::u32string current;
  for (const char32_t c : text) {
    if (text::is_alphanumeric(c)) {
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
