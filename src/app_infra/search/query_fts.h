// The FTS5 MATCH expression of a query's words. Every piece of user text enters the expression
// as a double-quoted phrase with its quote marks doubled, so no user text can act as an FTS5
// operator, column filter or bareword: only the "OR", "NOT", "*" and parentheses written here do.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/search/index_tokenizer.h"
#include "app_infra/search/query_token.h"
#include "app_infra/search/search_request.h"

namespace zarvo::search {

// One FTS5 fragment of an AND group.
struct BodyTerm {
  enum class Kind { Positive, Negative };

  Kind kind = Kind::Positive;
  std::string text;
};

// `text` as one FTS5 phrase: a quote mark, the text with each quote mark doubled, a quote mark.
std::string fts_phrase(std::u32string_view text);

// The fragment of one unquoted word: its alphanumeric parts as phrases, or one part followed by
// "*" when the word asked for a prefix; nullopt when the word has no alphanumeric part.
std::optional<std::string> fts_fragment_for_word(std::string_view word);

// Whether a MATCH expression holds a prefix term: a "*" outside every quoted phrase. The index
// holds no prefix tables, so every evaluation of such an expression merges the lists of all the
// words that start with the prefix, however few rows it is asked for.
bool fts_expression_has_prefix(std::string_view fts_query);

// The most terms one search takes, counted in the tokens the index reads: each word of a phrase,
// each part of a word and each prefix counts one. The work of matching, ranking and cutting
// snippets on every matching row grows with the number of terms, for one word repeated with about
// its square; operators never outnumber terms (each OR and each exclusion comes with a term), so
// this bounds them too.
inline constexpr std::size_t kMaxQueryTerms = 32;

// The deepest expression tree the full-text index accepts: each exclusion and the OR add a level,
// so a search within kMaxQueryTerms never comes near it.
inline constexpr std::size_t kMaxFtsExpressionDepth = 256;
static_assert(kMaxQueryTerms + 1 < kMaxFtsExpressionDepth);

struct FtsExpression {
  std::string fts_query;  // empty when there is nothing to match
  // dangling_or; or the pure_negation errors and, at the first word whose terms pass
  // kMaxQueryTerms, too_complex, in query order.
  std::vector<SearchParseError> errors;
};

// What the whole query decides about the expression of its words, found by a first reading
// (see survey_words) before the words are built.
struct WordsShape {
  bool advanced = false;  // some word is quoted, an OR, negated or a prefix
  // The simple path keeps single letters too: no part of two characters or more, and two or more
  // characters that are not White_Space.
  bool single_letters_searched = false;
  std::optional<QueryToken> dangling_or;  // the OR at which an empty OR group is reported
};

// Builds the expression word by word, in query order, for a query of the given shape.
class FtsBuilder {
 public:
  FtsBuilder(const WordsShape& shape, IndexTokenizer& tokenizer)
      : shape_(shape), tokenizer_(tokenizer) {}

  // Adds the next word. False when its terms pass kMaxQueryTerms: the expression is then refused
  // with too_complex at that word and no later word may be added.
  bool add(const QueryToken& word);

  // The expression of the words added. After a refusal it holds the words before the refused one
  // and no pure_negation error for the group that was cut.
  FtsExpression finish();

 private:
  void close_group();

  WordsShape shape_;
  IndexTokenizer& tokenizer_;
  FtsExpression out_;
  std::size_t terms_ = 0;
  bool refused_ = false;
  // The OR group being read (advanced path).
  std::string positives_;
  std::string negatives_;  // each preceded by " NOT "
  std::optional<QueryToken> first_negated_;
};

}  // namespace zarvo::search
