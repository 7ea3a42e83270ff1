// Full Unicode lowercasing, independent of any locale: one character may become several, and a
// capital sigma that ends a word becomes the final small sigma.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::text {

// The full lowercase mapping of the whole text, in the root locale (no Turkish or Lithuanian
// rules). Ill-formed sequences read as U+FFFD first, as `to_utf8_lossy` reads them.
std::string to_lower_full(std::string_view text);

// Appends the full lowercase mapping of the single character `c` (possibly several characters),
// taken alone: no context rule applies, so a capital sigma becomes the ordinary small sigma.
void append_lowercase_alone(std::string& out, char32_t c);

}  // namespace zarvo::text
