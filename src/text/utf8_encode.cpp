// UTF-8 encoding with ICU's macro.
#include "text/utf8_encode.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace zarvo::text {

// ASCII is pushed as a single byte. Any other value goes through ICU's unchecked append, so it
// must be a Unicode scalar value, as the header requires.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  // One byte per character is exact for ASCII input and only a lower bound otherwise.
  out.reserve(chars.size());
  for (const char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace zarvo::text
