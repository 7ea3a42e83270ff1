// Lossy UTF-8 decoding and Unicode white-space trimming of key texts.
#include "app_infra/capture_index_key_store/key_text.h"

#include <array>
#include <cstdint>

namespace zarvo::key_store {

namespace {

// Appended once for each maximal invalid subsequence, so one bad input byte grows into three bytes
// of output.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `pos`, or 0 with `invalid_length` set to the number
// of bytes that form the maximal invalid subsequence.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t pos,
                                  std::size_t& invalid_length) {
  // The byte is read as unsigned, so comparisons against 0x80 and above work whatever the
  // signedness of char.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(pos);
  invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only; the bytes after it always take the plain
  // continuation range 0x80–0xBF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0, a second byte below 0xA0 would give an overlong form. After 0xED, one above 0x9F
    // would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 the second byte must be at least 0x90, which rules out overlong forms. After 0xF4
    // it must be at most 0x8F, which keeps the code point within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 and above never start a sequence, so this one byte
    // is invalid.
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut short by the end of the input is invalid, and invalid_length covers the bytes
    // seen so far.
    if (pos + i >= bytes.size()) return 0;
    const std::uint8_t next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    // Each accepted continuation byte extends the invalid part. For E2 82 41 the loop stops at
    // 0x41 with invalid_length 2, and 0x41 is then decoded on its own.
    invalid_length = i + 1;
  }
  return length;
}

// Code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
  for (char32_t w : kWhiteSpace) {
    if (w == c) return true;
  }
  return false;
}

// Decodes the (valid) sequence of `length` bytes at `pos`.
char32_t code_point(std::string_view text, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  if (length == 1) return byte(0);
  // The lead byte keeps 7 - length payload bits. For length 3 the mask is 0xFF >> 4 = 0x0F, and E3
  // 80 80 decodes to 0x3000.
  char32_t value = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

// This relies on valid UTF-8, where a lead byte is never a continuation byte.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  // The reserve is only a guess, because replacements can make the text longer than the input.
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid_length = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, invalid_length);
    if (length > 0) {
      text.append(bytes.substr(pos, length));
      pos += length;
    } else {
      text.append(kReplacement);
      // Skipping the whole invalid subsequence yields one replacement for it, not one per byte.
      pos += invalid_length;
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequence_length(static_cast<std::uint8_t>(text.front()));
    // The length check stops before reading past the end of a text whose last sequence is short.
    if (length > text.size() || !is_white_space(code_point(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The search walks back over continuation bytes (10xxxxxx) to the lead byte of the last
    // character. For a text ending in E3 80 80, start lands on E3 and length is 3.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = text.size() - start;
    if (!is_white_space(code_point(text, start, length))) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace zarvo::key_store
