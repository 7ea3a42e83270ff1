// How one word of a query (a token that is not an operator) enters the full-text expression, with
// its terms counted in the tokens the index reads: a character the index splits at separates
// terms even where the query language sees one alphanumeric part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/search/index_tokenizer.h"
#include "app_infra/search/query_token.h"

namespace zarvo::search {

struct WordReading {
  bool separator = false;  // an unquoted OR: it cuts OR groups and is no term
  bool advanced = false;   // quoted, an unquoted OR, a leading '-' or a trailing '*'
  bool negated = false;    // unquoted with a leading '-'
  bool prefix = false;     // a prefix mark that stands: one part, read as one token of 2+ letters
  bool has_fragment = false;  // it gives a term on the advanced path
  // Index tokens of its fragment on the advanced path (of its whole text when quoted); on the
  // simple path, of all its parts.
  std::size_t terms = 0;
  // Index tokens of its parts of two characters or more, which the simple path keeps.
  std::size_t long_terms = 0;
  bool has_long_part = false;
  std::size_t non_white_space = 0;  // characters of its text that are not White_Space, up to 2
};

// Reads one word. Each part's tokens are counted only a little past the limit on terms.
WordReading read_word(const QueryToken& word, IndexTokenizer& tokenizer);

// The alphanumeric parts of an unquoted word's text as the index reads them.
struct PartsReading {
  std::size_t parts = 0;
  std::size_t terms = 0;       // index tokens of all parts
  std::size_t long_terms = 0;  // of the parts of two characters or more
  bool has_long_part = false;
  bool prefix = false;  // a prefix was asked for (trailing '*') and its mark stands
};

PartsReading read_parts(std::string_view text, IndexTokenizer& tokenizer);

// The text that the fragment of an unquoted word is made of: `text` without its trailing '*'s
// (the caller removes the '-' of an exclusion first).
std::string_view fragment_body(std::string_view text);

// Appends the fragment of `body`: its parts as phrases joined with one blank, or its one part
// followed by '*' when `prefix`.
void append_fragment(std::string& out, std::string_view body, bool prefix);

// Appends `text` (well-formed UTF-8) as one FTS5 phrase: a quote mark, the text with each quote
// mark doubled, a quote mark.
void append_phrase(std::string& out, std::string_view text);

}  // namespace zarvo::search
