// UTF-8 decoding of one sequence: the lead byte fixes the length and the allowed range of the
// first continuation byte.
#include "strict_json/utf8_step.h"

namespace zarvo {

Utf8Step utf8_step(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true, false};
  std::size_t continuation = 0;
  // The allowed range of the first continuation byte; later ones are always 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {1, false, false};
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (at + i >= text.size()) return {i, false, true};
    const unsigned char c = byte(at + i);
    if (c < low || c > high) return {i, false, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuation + 1, true, false};
}

}  // namespace zarvo
