// Trimming of the texts an engine reads and returns (languages, transcripts, segment texts):
// characters of the Unicode White_Space property are removed from both ends.
#pragma once

#include <string_view>

namespace zarvo::transcription {

// `text` without leading and trailing White_Space characters. Bytes that are not well-formed
// UTF-8 are not white space and stop the trimming.
std::string_view trim_white_space(std::string_view text);

}  // namespace zarvo::transcription
