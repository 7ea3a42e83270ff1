// Unicode White_Space trimming over UTF-8 text.
#include "ocr/white_space_trim.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>

#include "capture_metadata/utf8_text.h"

namespace zarvo {

namespace {

// Whether the well-formed sequence of `length` bytes at `at` is a White_Space character.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  UChar32 c = length == 1 ? byte(0) : byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text, 0);
    if (length == 0 || !is_white_space_at(text, 0, length)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t length = utf8_sequence_length(text, start);
    if (length != text.size() - start || !is_white_space_at(text, start, length)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace zarvo
