// Trimming Unicode White_Space from both ends of a text, as languages, paths and recognized lines
// are trimmed before use.
#pragma once

#include <string_view>

namespace zarvo {

// `text` without leading and trailing characters of the Unicode White_Space property. Bytes that
// are not well-formed UTF-8 are not white space and stop the trimming.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace zarvo
