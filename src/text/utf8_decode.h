// Lossy UTF-8 decoding: each maximal ill-formed subpart (a stray continuation byte, a truncated
// or overlong sequence, a surrogate, a value past U+10FFFF) reads as one U+FFFD REPLACEMENT
// CHARACTER, so the text keeps every well-formed character around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

// The Unicode scalar values of `text`.
std::u32string decode_utf8_lossy(std::string_view text);

// `text` as well-formed UTF-8 with the same characters: the input itself when it is well-formed.
std::string to_utf8_lossy(std::string_view text);

// `text` as `to_utf8_lossy` writes it, and where in it each U+FFFD stands that replaced an
// ill-formed sequence, in increasing order, so that a reader of the result can tell a replaced
// fault from a U+FFFD that the text held.
struct LossyUtf8 {
  std::string text;
  std::vector<std::size_t> replaced;  // byte offsets into `text`
};
LossyUtf8 to_utf8_lossy_marked(std::string_view text);

// Number of Unicode scalar values of `text` as `decode_utf8_lossy` reads it.
std::size_t count_scalar_values(std::string_view text);

}  // namespace zarvo::text
