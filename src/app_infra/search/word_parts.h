// The alphanumeric characters that make up the words of a search query, and the split of a text
// into its runs of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::search {

// Alphabetic, or numeric (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);

// Splits at every character that is not alphanumeric, dropping empty parts.
std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text);

}  // namespace zarvo::search
