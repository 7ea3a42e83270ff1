// The expression of a query's words built from the whole list of words at once.
#include "app_infra/search/whole_query_expression.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "app_infra/search/field_operator.h"
#include "app_infra/search/query.h"
#include "app_infra/search/query_tokens.h"
#include "text/alphanumeric.h"
#include "text/utf8_decode.h"
#include "text/white_space.h"

namespace zarvo::search::testing {

namespace {

// Message of the single too_complex error that count adds when the running term total first passes
// kMaxQueryTerms.
const std::string kTooComplex =
    "the search holds too many terms for the full-text index: at most 32 words are allowed";

// Splits text into runs of alphanumeric characters; any other character only ends the current run,
// so separators never create empty parts. For example, "a-b--c " gives {"a", "b", "c"} and "--"
// gives an empty list. The list starts with one empty part so back() is always valid, and a
// trailing empty part is dropped at the end.
std::vector<std::u32string> parts_of(std::u32string_view text) {
  std::vector<std::u32string> parts(1);
  for (const char32_t c : text) {
    if (text::is_alphanumeric(c)) {
      parts.back().push_back(c);
    } else if (!parts.back().empty()) {
      parts.emplace_back();
    }
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

// Quotes each part with fts_phrase and joins the results with single blanks; an empty list gives
// an empty string.
std::string phrases(const std::vector<std::u32string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " ") + fts_phrase(part);
  return out;
}

// The fragment of an unquoted word and its number of parts.
std::optional<std::pair<std::string, std::size_t>> fragment(std::string_view word) {
  std::u32string chars = text::decode_utf8_lossy(word);
  bool prefix = false;
  // Strips every trailing '*', so "ab**" is read as "ab" with the prefix flag set.
  while (!chars.empty() && chars.back() == U'*') {
    chars.pop_back();
    prefix = true;
  }
  const auto parts = parts_of(chars);
  // A word with no alphanumeric character, such as "*" or "--", yields nothing, and callers skip
  // it without counting terms.
  if (parts.empty()) return std::nullopt;
  // The prefix star survives only on a single part of two or more characters: "ab*" gives
  // fts_phrase("ab") followed by '*' and 1 term. "a*" and "a-b*" fall through to plain phrases
  // with the star dropped, counting 1 and 2 terms.
  if (prefix && parts.size() == 1 && parts.front().size() >= 2) {
    return std::pair{fts_phrase(parts.front()) + '*', std::size_t{1}};
  }
  return std::pair{phrases(parts), parts.size()};
}

// Adds `terms`; the first word whose terms pass the limit gets the one too_complex error.
void count(std::size_t& total, std::size_t terms, const QueryToken& at, FtsExpression& out) {
  // The check is made before adding, so only the word that crosses the limit gets the error. If
  // the total sits exactly at the limit and a one-term word arrives, that word errs; later words
  // see was_within false and add nothing.
  const bool was_within = total <= kMaxQueryTerms;
  total += terms;
  if (was_within && total > kMaxQueryTerms) out.errors.emplace_back(at, "too_complex", kTooComplex);
}

// Builds the expression from the normalized text of all words joined together, keeping parts of
// two or more characters. Terms are then counted word by word from each word's own text, so the
// too_complex error can point at the right word.
FtsExpression simple(const std::vector<QueryToken>& words, std::size_t& total) {
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word.text;
  const std::u32string normalized = text::decode_utf8_lossy(normalize_query(joined));
  const auto parts = parts_of(normalized);
  std::vector<std::u32string> kept;
  for (const auto& part : parts) {
    if (part.size() >= 2) kept.push_back(part);
  }
  // If no part reaches two characters but the normalized text is at least two characters long (say
  // "a b", three characters), every part is kept instead of none.
  const bool all_kept = kept.empty() && normalized.size() >= 2;
  if (all_kept) kept = parts;
  FtsExpression out{phrases(kept), {}};
  for (const auto& word : words) {
    std::size_t terms = 0;
    for (const auto& part : parts_of(text::decode_utf8_lossy(word.text))) {
      terms += all_kept || part.size() >= 2 ? 1 : 0;
    }
    count(total, terms, word, out);
  }
  return out;
}

// Splits the words into groups at each unquoted "OR" and remembers those OR tokens, so each group
// becomes one parenthesised alternative.
FtsExpression advanced(const std::vector<QueryToken>& words, std::size_t& total) {
  FtsExpression out;
  std::vector<std::vector<const QueryToken*>> groups(1);
  std::vector<const QueryToken*> ors;
  for (const auto& word : words) {
    if (!word.quoted && word.text == "OR") {
      ors.push_back(&word);
      groups.emplace_back();
    } else {
      groups.back().push_back(&word);
    }
  }
  std::optional<SearchParseError> dangling;
  // Finds the first empty group. Its error points at the OR before it, or at the first OR when
  // group 0 is empty: "OR x" and "x OR" both blame ors[0].
  for (std::size_t g = 0; g < groups.size() && !dangling; ++g) {
    if (groups[g].empty()) {
      dangling.emplace(*ors[g == 0 ? 0 : g - 1], "dangling_or",
                       "OR needs a search term on both sides");
    }
  }
  // Every group is still processed when an OR dangles, so total counts the terms of all groups
  // even though the expression is discarded below.
  for (const auto& group : groups) {
    std::string positives;
    std::string negatives;
    const QueryToken* negated = nullptr;
    for (const QueryToken* word : group) {
      // A quoted word becomes one phrase of its whole text, counted by its alphanumeric parts. A
      // quoted word holding only white space adds nothing.
      if (word->quoted) {
        if (text::trim_white_space(word->text).empty()) continue;
        const std::u32string chars = text::decode_utf8_lossy(word->text);
        positives += (positives.empty() ? "" : " ") + fts_phrase(chars);
        count(total, parts_of(chars).size(), *word, out);
      } else if (word->text.starts_with('-')) {
        if (const auto f = fragment(std::string_view(word->text).substr(1))) {
          negatives += " NOT " + f->first;
          count(total, f->second, *word, out);
          if (negated == nullptr) negated = word;
        }
      } else if (const auto f = fragment(word->text)) {
        positives += (positives.empty() ? "" : " ") + f->first;
        count(total, f->second, *word, out);
      }
    }
    // Groups join as "(P(x) NOT P(y)) OR (P(z))" for the words x -y OR z, where P stands for
    // fts_phrase.
    if (!positives.empty()) {
      out.fts_query += (out.fts_query.empty() ? "(" : " OR (") + positives + negatives + ')';
    } else if (negated != nullptr) {
      out.errors.emplace_back(*negated, "pure_negation",
                              "an exclusion (-term) needs at least one positive term to match");
    }
  }
  // An empty group leaves nothing but its error.
  if (dangling) return {{}, {*dangling}};
  return out;
}

// Any quoted word, bare "OR", leading '-' or trailing '*' sends the whole list down the advanced
// path; otherwise the simple one is taken. An empty list returns an empty expression and leaves
// total unchanged.
FtsExpression expression_and_terms(const std::vector<QueryToken>& words, std::size_t& total) {
  if (words.empty()) return {};
  for (const auto& word : words) {
    if (word.quoted || word.text == "OR" || word.text.starts_with('-') ||
        word.text.ends_with('*')) {
      return advanced(words, total);
    }
  }
  return simple(words, total);
}

}  // namespace

// Reads tokens until the reader returns none and drops every token that field_operator recognises,
// keeping query order.
std::vector<QueryToken> query_words(std::string_view query) {
  std::vector<QueryToken> words;
  QueryTokenReader reader(query);
  while (auto token = reader.next()) {
    if (!field_operator(*token)) words.push_back(std::move(*token));
  }
  return words;
}

std::string words_residual_text(const std::vector<QueryToken>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word.raw;
  return out;
}

FtsExpression whole_query_expression(const std::vector<QueryToken>& words) {
  std::size_t total = 0;
  return expression_and_terms(words, total);
}

// Runs the same pipeline as whole_query_expression with a fresh counter and discards the
// expression, keeping only the count.
std::size_t whole_query_terms(const std::vector<QueryToken>& words) {
  std::size_t total = 0;
  expression_and_terms(words, total);
  return total;
}

}  // namespace zarvo::search::testing
