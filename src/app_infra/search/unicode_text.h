// Unicode text handling of the search engine: UTF-8 decoding, the White_Space and alphanumeric
// properties, full lowercasing and trimming. Every text that enters the search engine is read
// through `decode_utf8_lossy`, so an ill-formed byte sequence can never reach a later step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::search {

// Decodes UTF-8 into Unicode scalar values. Each maximal ill-formed subsequence (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value past U+10FFFF) reads
// as one U+FFFD REPLACEMENT CHARACTER, so the text keeps every well-formed character around it.
std::u32string decode_utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view chars);

// `text` re-encoded after lossy decoding: well-formed UTF-8 with the same characters.
std::string sanitize_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Alphabetic, or numeric (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);

// Full Unicode lowercase mapping, independent of any locale (one character may become several).
std::string to_lower_full(std::string_view text);

// `text` without White_Space characters at either end.
std::string trim_white_space(std::string_view text);
std::u32string_view trim_white_space(std::u32string_view text);

// Number of Unicode scalar values of `text` as `decode_utf8_lossy` reads it.
std::size_t count_scalar_values(std::string_view text);

// Splits at every character that is not alphanumeric, dropping empty parts.
std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text);

}  // namespace zarvo::search
