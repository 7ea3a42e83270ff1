// The word characters shared by the lexical scorer and the sensitivity guardrail, and the two
// ways they lowercase a word: the whole word at once (with context rules such as the final
// sigma) or one character at a time (without them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::lexical {

// An ASCII letter or digit, a character with the Unicode Alphabetic property, or one of the
// general categories Nd, Nl and No. Every other character separates words.
bool is_word_character(char32_t c);

// Walks `text` as UTF-8 and calls on_char(c) for each character. An ill-formed sequence reads as
// U+FFFD REPLACEMENT CHARACTER, which is not a word character, so it can only separate words.
template <class F>
void for_each_character(std::string_view text, F&& on_char);

// The runs of word characters of `text`, in order, as UTF-8; separators are dropped.
std::vector<std::string> split_words(std::string_view text);

// The full Unicode lowercase mapping of the whole text, locale-independent, with its context
// rules: a capital sigma that ends a word becomes the final small sigma.
std::string lowercase_whole(std::string_view text);

// Appends the full Unicode lowercase mapping of the single character `c` (possibly several
// characters), taken without any context rule.
void append_lowercase_character(std::string& out, char32_t c);

// Appends `c` encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Decodes the character that starts at `text[i]` and advances `i` past it; see for_each_character.
char32_t next_character(std::string_view text, std::size_t& i);

template <class F>
void for_each_character(std::string_view text, F&& on_char) {
  std::size_t i = 0;
  while (i < text.size()) on_char(next_character(text, i));
}

}  // namespace zarvo::lexical
