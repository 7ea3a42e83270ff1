// The parts of query text: its runs of alphanumeric characters, which the query language makes
// into phrases. Read in place, so a word of any length costs no copy of its parts.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/alphanumeric.h"
#include "text/utf8_step.h"

namespace zarvo::search {

// One run of alphanumeric characters.
struct WordPart {
  std::string_view text;  // a view into the text read
  std::size_t chars = 0;  // scalar values
};

// Calls on_part(WordPart) for each run of alphanumeric characters of `text` (well-formed UTF-8),
// in order: the text split at every character that is not alphanumeric, empty parts dropped. An
// on_part that answers false stops the reading.
template <class F>
void for_each_word_part(std::string_view text, F&& on_part) {
  std::size_t start = 0;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size();) {
    const text::Utf8Step step = text::utf8_step(text, at);
    if (!text::is_alphanumeric(step.scalar)) {
      if (chars > 0 && !on_part(WordPart{text.substr(start, at - start), chars})) return;
      chars = 0;
      start = at + step.length;
    } else {
      ++chars;
    }
    at += step.length;
  }
  if (chars > 0) on_part(WordPart{text.substr(start), chars});
}

}  // namespace zarvo::search
