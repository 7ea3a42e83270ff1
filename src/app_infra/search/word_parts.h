// The split of query text into its runs of alphanumeric characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::search {

// Splits at every character that is not alphanumeric, dropping empty parts.
std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text);

}  // namespace zarvo::search
