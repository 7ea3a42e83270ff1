// The words of a text as the lexical scorer reads them: runs of alphanumeric characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::lexical {

// The runs of word characters of `text`, in order, as UTF-8; separators are dropped. An
// ill-formed sequence reads as U+FFFD, which is not a word character, so it only separates words.
std::vector<std::string> split_words(std::string_view text);

}  // namespace zarvo::lexical
