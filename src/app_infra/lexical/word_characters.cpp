// Word splitting over the text unit's decoding and its alphanumeric property.
#include "app_infra/lexical/word_characters.h"

#include "text/alphanumeric.h"
#include "text/utf8_encode.h"
#include "text/utf8_step.h"

namespace zarvo::lexical {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  text::for_each_scalar_value(text, [&](char32_t c) {
    if (text::is_alphanumeric(c)) {
      text::append_utf8(current, c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  });
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace zarvo::lexical
