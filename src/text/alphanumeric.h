// The characters that make up words: letters and numbers of every script.
#pragma once

namespace zarvo::text {

// An ASCII letter or digit, a character with the Unicode Alphabetic property, or one of the
// general categories Nd, Nl and No. Every other character separates words.
bool is_alphanumeric(char32_t c);

}  // namespace zarvo::text
