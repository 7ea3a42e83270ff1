// UTF-8 decoding by the well-formed byte ranges of the Unicode standard (no overlong forms, no
// surrogates, nothing past U+10FFFF).
#include "capture_metadata/utf8_text.h"

namespace zarvo {

namespace {

struct Utf8Step {
  std::size_t length;  // well-formed length, or the maximal subpart when not valid
  bool valid;
  bool truncated;
};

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

}  // namespace

std::string Utf8Fault::to_string() const {
  if (truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(offset);
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(offset);
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const Utf8Step step = utf8_step(text, at);
  return step.valid ? step.length : 0;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (!step.valid) return Utf8Fault{at, step.length, step.truncated};
    at += step.length;
  }
  return std::nullopt;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += step.length;
  }
  return out;
}

}  // namespace zarvo
