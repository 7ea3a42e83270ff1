// One step of UTF-8 decoding, the base of every other function of this unit. An ill-formed
// sequence is read as ICU reads it: one maximal subpart (the longest prefix of a sequence that
// could still have become well-formed, at least one byte) stands for one fault.
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarvo::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
  std::size_t length;  // well-formed length (1 to 4), or the maximal subpart when not valid
  bool valid;
  bool truncated;   // the input ended inside an otherwise well-formed sequence
  char32_t scalar;  // the scalar value read, U+FFFD when not valid
};

// The sequence that starts at `at`, which must be below text.size().
inline Utf8Step utf8_step(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  if (bytes[0] < 0x80) return {1, true, false, bytes[0]};
  // No sequence is longer than four bytes, so ICU's 32-bit offsets never meet a long text.
  const auto available = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, next, available, c);
  const auto length = static_cast<std::size_t>(next);
  if (c >= 0) return {length, true, false, static_cast<char32_t>(c)};
  const bool truncated = at + length == text.size() && U8_IS_LEAD(bytes[0]);
  return {length, false, truncated, kReplacementCharacter};
}

// Whether `byte` can only continue a sequence (80..BF): a character never starts there.
inline bool is_utf8_trail_byte(char byte) { return U8_IS_TRAIL(static_cast<std::uint8_t>(byte)); }

// The length of the well-formed sequence that starts at `at` (1 to 4), or 0 when it is ill-formed.
// `at` must be below text.size().
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const Utf8Step step = utf8_step(text, at);
  return step.valid ? step.length : 0;
}

// Calls on_char(c) for each scalar value of `text`; an ill-formed sequence reads as U+FFFD.
template <class F>
void for_each_scalar_value(std::string_view text, F&& on_char) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    on_char(step.scalar);
    at += step.length;
  }
}

}  // namespace zarvo::text
