// One step of UTF-8 decoding by the well-formed byte ranges of the Unicode standard (no overlong
// forms, no surrogates, nothing past U+10FFFF), shared by the JSON reader and the text helpers.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarvo {

struct Utf8Step {
  std::size_t length;  // well-formed length, or the maximal subpart when not valid
  bool valid;
  bool truncated;  // the input ended inside an otherwise well-formed sequence
};

// The sequence that starts at `at`, which must be below text.size().
Utf8Step utf8_step(std::string_view text, std::size_t at);

}  // namespace zarvo
