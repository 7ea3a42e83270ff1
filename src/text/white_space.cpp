// White_Space from ICU's character properties; trimming steps by the unit's decoding step, so an
// ill-formed sequence is one character that is not white space.
#include "text/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "text/utf8_decode.h"
#include "text/utf8_step.h"

namespace zarvo::text {

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    // The last character starts at most three continuation bytes before the end. A well-formed
    // sequence that ends the text is read the same way from the front, since a lead byte never
    // belongs to the sequence before it.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < U8_MAX_LENGTH &&
           U8_IS_TRAIL(static_cast<std::uint8_t>(text[start]))) {
      --start;
    }
    const Utf8Step step = utf8_step(text, start);
    if (!step.valid || step.length != text.size() - start || !is_white_space(step.scalar)) break;
    text.remove_suffix(step.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = utf8_step(text, 0);
    if (!step.valid || !is_white_space(step.scalar)) break;
    text.remove_prefix(step.length);
  }
  return trim_trailing_white_space(text);
}

std::string trim_white_space_lossy(std::string_view text) {
  return std::string(trim_white_space(to_utf8_lossy(text)));
}

}  // namespace zarvo::text
