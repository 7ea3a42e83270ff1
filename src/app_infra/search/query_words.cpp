// How one word of a query enters the full-text expression.
#include "app_infra/search/query_words.h"

#include "app_infra/search/query_fts.h"
#include "app_infra/search/word_parts.h"
#include "text/utf8_step.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

// An ill-formed sequence counts as a character that is not white space, as the trim reads it.
bool has_non_white_space(std::string_view text) { return !text::trim_white_space(text).empty(); }

std::size_t non_white_space_up_to_two(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size() && count < 2;) {
    const text::Utf8Step step = text::utf8_step(text, at);
    if (!text::is_white_space(step.scalar)) ++count;
    at += step.length;
  }
  return count;
}

}  // namespace

PartsReading read_parts(std::string_view text, IndexTokenizer& tokenizer) {
  PartsReading reading;
  IndexTokens first;
  // Reading stops only once the parts the simple path keeps pass the limit: until then a later
  // long part could still decide how the query is searched.
  for_each_word_part(text, [&](const WordPart& part) {
    const IndexTokens tokens = tokenizer.read(part.text, kMaxQueryTerms);
    if (reading.parts++ == 0) first = tokens;
    reading.terms += tokens.count;
    if (part.chars >= 2) {
      reading.has_long_part = true;
      reading.long_terms += tokens.count;
    }
    return reading.long_terms <= kMaxQueryTerms;
  });
  // A one-letter prefix matches too much to run: the mark stands only on a single part that the
  // index reads as a single token of at least two letters, so that a character the index splits
  // at cannot leave one letter before the '*'.
  const bool asked = !text.empty() && text.back() == '*';
  reading.prefix = asked && reading.parts == 1 && first.count == 1 && first.first_length >= 2;
  return reading;
}

WordReading read_word(const QueryToken& word, IndexTokenizer& tokenizer) {
  WordReading reading;
  const std::string_view text = word.text;
  if (word.quoted) {
    reading.advanced = true;
    reading.has_fragment = has_non_white_space(text);
    if (reading.has_fragment) reading.terms = tokenizer.read(text, kMaxQueryTerms).count;
    return reading;
  }
  if (text == "OR") {
    reading.separator = true;
    reading.advanced = true;
    return reading;
  }
  reading.negated = !text.empty() && text.front() == '-';
  reading.advanced = reading.negated || (!text.empty() && text.back() == '*');
  reading.non_white_space = non_white_space_up_to_two(text);
  // The sign and the stars are not alphanumeric, so the parts of the fragment are those of the
  // whole text.
  const PartsReading parts = read_parts(text, tokenizer);
  reading.prefix = parts.prefix;
  reading.has_fragment = parts.parts > 0;
  reading.terms = parts.terms;
  reading.long_terms = parts.long_terms;
  reading.has_long_part = parts.has_long_part;
  return reading;
}

std::string_view fragment_body(std::string_view text) {
  while (!text.empty() && text.back() == '*') text.remove_suffix(1);
  return text;
}

void append_fragment(std::string& out, std::string_view body, bool prefix) {
  bool first = true;
  for_each_word_part(body, [&](const WordPart& part) {
    if (!first) out += ' ';
    first = false;
    append_phrase(out, part.text);
    return true;
  });
  if (prefix) out += '*';
}

void append_phrase(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\0') {
      // The engine reads the expression only up to a NUL, which would cut the phrase open; a
      // blank separates tokens just as a NUL does.
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace zarvo::search
