// Fuzzes the search query language. For any query text: every error's span lies inside the query
// and covers exactly its token; the residual words are well-formed UTF-8; and the FTS5 expression
// written for the words is accepted by MATCH on an in-memory table of each tokenizer the index
// uses (unicode61 and trigram) unless the query was refused as too deep, with only phrases, "*"
// after a phrase, "OR", "NOT" and parentheses outside the quote marks, so no user text can act as
// an FTS5 operator or column filter. An expression that was not refused holds at most as many
// terms as one search takes, counted in the tokens the index reads in its phrases.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/index_tokenizer.h"
#include "app_infra/search/query.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/refinement_normalization.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_database.h"
#include "sql/connection.h"
#include "text/utf8_decode.h"
#include "text/utf8_encode.h"

namespace zarvo::search {
namespace {

// The scalar values [start, end) of `text` as the parser counts them, re-encoded.
std::string scalar_slice(std::string_view text, std::size_t start, std::size_t end) {
  const std::u32string chars = text::decode_utf8_lossy(text);
  return text::encode_utf8(std::u32string_view(chars).substr(start, end - start));
}

// Whether the expression is a sequence of phrases ("..." with quote marks doubled inside), each
// optionally followed by "*", and the words OR and NOT, parentheses and blanks between them.
bool only_phrases_and_operators(std::string_view fts) {
  std::size_t i = 0;
  while (i < fts.size()) {
    const char c = fts[i];
    if (c == ' ' || c == '(' || c == ')') {
      ++i;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == fts.size()) return false;
        if (fts[i] != '"') continue;
        if (i + 1 < fts.size() && fts[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      if (i < fts.size() && fts[i] == '*') ++i;
      if (i < fts.size() && fts[i] != ' ' && fts[i] != ')') return false;
    } else {
      const std::size_t end = fts.find_first_of(" ()\"", i);
      const std::string_view word = fts.substr(i, end == std::string_view::npos ? end : end - i);
      if (word != "OR" && word != "NOT") return false;
      i += word.size();
    }
  }
  return true;
}

// The tokens the index reads in the phrases of an expression made only of phrases and operators.
std::size_t phrase_tokens(std::string_view fts) {
  IndexTokenizer tokenizer;
  std::size_t tokens = 0;
  for (std::size_t i = fts.find('"'); i != std::string_view::npos;) {
    std::size_t end = i + 1;
    while (end < fts.size() && (fts[end] != '"' || (end + 1 < fts.size() && fts[end + 1] == '"'))) {
      end += fts[end] == '"' ? 2 : 1;
    }
    // A doubled quote mark separates tokens just as the one quote mark it stands for does.
    tokens += tokenizer.read(fts.substr(i + 1, end - i - 1), kMaxQueryTerms).count;
    i = fts.find('"', end + 1);
  }
  return tokens;
}

sql::Connection& fts_tables() {
  return fuzz::memory_database(
      "CREATE VIRTUAL TABLE t USING fts5(a, b);"
      "CREATE VIRTUAL TABLE tri USING fts5(a, b, tokenize='trigram');"
      "INSERT INTO t VALUES ('alpha beta', 'gamma');"
      "INSERT INTO tri VALUES ('alpha beta', 'gamma');");
}

}  // namespace
}  // namespace zarvo::search

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  using namespace zarvo::search;
  static const LocalClock clock = testing::fixed_clock("America/Havana", "2024-03-10T05:30:00Z");
  const std::string_view query = fuzz::as_text(data, size);
  const ParsedQuery parsed = parse_search_query(query, clock);

  const std::size_t length = text::count_scalar_values(query);
  for (const auto& error : parsed.errors) {
    const auto [start, end] = error.span;
    fuzz::check(start <= end && end <= length, "an error span lies inside the query", query,
                error.code);
    fuzz::check(scalar_slice(query, start, end) == text::to_utf8_lossy(error.token),
                "an error span covers exactly its token", query, error.code + " " + error.token);
  }
  fuzz::check(parsed.residual_text == text::to_utf8_lossy(parsed.residual_text),
              "the residual words are well-formed UTF-8", query);

  if (!parsed.fts_query.empty()) {
    fuzz::check(only_phrases_and_operators(parsed.fts_query),
                "user text appears only inside FTS5 phrases", query, parsed.fts_query);
    // A search of more terms than one search takes is refused with too_complex before it runs.
    const bool too_complex = std::ranges::any_of(
        parsed.errors, [](const SearchParseError& error) { return error.code == "too_complex"; });
    if (too_complex) return 0;
    fuzz::check(phrase_tokens(parsed.fts_query) <= kMaxQueryTerms,
                "a search holds no more terms than the limit", query, parsed.fts_query);
    for (const char* statement : {"SELECT COUNT(*) AS n FROM t WHERE t MATCH ?1",
                                  "SELECT COUNT(*) AS n FROM tri WHERE tri MATCH ?1"}) {
      const auto rows =
          fts_tables().fetch_all(sql::Query(statement).bind(sql::Value(parsed.fts_query)));
      fuzz::check(rows.has_value(), "FTS5 MATCH accepts the expression", query,
                  parsed.fts_query + "\n" + (rows ? std::string() : rows.error().message));
    }
  }
  (void)normalize_search_refinements(merge_parsed_field_operators(std::nullopt, parsed));
  return 0;
}
