// The Unicode White_Space property and the one trim of it that every unit uses.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::text {

bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters. Bytes that are not well-formed
// UTF-8 are not white space and stop the trimming; the result is a view into `text`.
std::string_view trim_white_space(std::string_view text);

// The repaired text (see `to_utf8_lossy`) without leading and trailing White_Space characters:
// for callers that keep the trimmed text and must never pass ill-formed bytes on.
std::string trim_white_space_lossy(std::string_view text);

// `text` without the White_Space characters that end it, by the same rule.
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace zarvo::text
