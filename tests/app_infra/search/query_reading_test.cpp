// How far the parse reads a query: a query refused for too many terms only up to the word that
// passes the limit, and every other query with the answer the whole list of its words gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/whole_query_expression.h"
#include "text/utf8_step.h"

namespace zarvo::search {
namespace {

LocalClock test_clock() { return testing::fixed_clock("UTC", "2024-05-06T10:00:00Z"); }

// `count` copies of `word`, each followed by a blank.
std::string repeated(std::string_view word, std::size_t count) {
  std::string out;
  out.reserve((word.size() + 1) * count);
  for (std::size_t i = 0; i < count; ++i) (out += word) += ' ';
  return out;
}

// The byte offset of the character at `chars` in `query`, well-formed UTF-8.
std::size_t byte_offset(std::string_view query, std::size_t chars) {
  std::size_t at = 0;
  for (; at < query.size() && chars > 0; ++at) {
    if (!text::is_utf8_trail_byte(query[at])) --chars;
  }
  while (at < query.size() && text::is_utf8_trail_byte(query[at])) ++at;
  return at;
}

bool has_error(const ParsedQuery& parsed, std::string_view code) {
  return std::ranges::any_of(parsed.errors, [&](const auto& e) { return e.code == code; });
}

constexpr std::size_t kHuge = 200000;  // words: a query of one to three megabytes

TEST(QueryReading, ARefusedQueryIsReadOnlyUpToTheWordThatPassesTheLimit) {
  struct Case {
    const char* name;
    std::string query;
  };
  const Case cases[] = {
      {"one word repeated", repeated("project", kHuge)},
      {"a prefix repeated", repeated("pr*", kHuge)},
      {"a phrase repeated", repeated("\"quarterly budget\"", kHuge)},
      {"exclusions", "budget " + repeated("-memo", kHuge)},
      {"alternatives", repeated("project OR", kHuge) + "project"},
      {"words the index reads as two", repeated("project\u24b6plan", kHuge)},
      {"a long word after single letters", repeated("a", 40) + repeated("project", kHuge)},
      {"after filters", repeated("app:Mail", 100) + repeated("project", kHuge)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryReading reading = read_search_query(c.query, test_clock());
    const auto& errors = reading.parsed.errors;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().code, "too_complex");
    // Nothing past the refused word was read, and the parse keeps nothing past it.
    const std::size_t end = byte_offset(c.query, errors.front().span.second);
    EXPECT_LT(end, 2000u);
    EXPECT_EQ(reading.bytes_read, end);
    EXPECT_LE(reading.parsed.residual_text.size(), end);
    EXPECT_LE(reading.parsed.fts_query.size(), 3 * end);
  }
}

TEST(QueryReading, SingleLettersAreCountedToTheEndButKeptOnlyUpToTheLimit) {
  // A longer word anywhere leaves single letters out of the search, so such a query is read to its
  // end; but when it is refused, its parse holds only the words up to the refused one.
  const std::string letters = repeated("a", kHuge);
  const QueryReading refused = read_search_query(letters, test_clock());
  ASSERT_EQ(refused.parsed.errors.size(), 1u);
  EXPECT_EQ(refused.parsed.errors.front().code, "too_complex");
  EXPECT_EQ(refused.parsed.errors.front().span, std::make_pair(64u, 65u));
  EXPECT_EQ(refused.bytes_read, letters.size());
  EXPECT_EQ(refused.parsed.residual_text.size(), 65u);

  const ParsedQuery searched = parse_search_query(letters + "project", test_clock());
  EXPECT_TRUE(searched.errors.empty());
  EXPECT_EQ(searched.fts_query, "\"project\"");
}

TEST(QueryReading, TheBrokersQuestionsStillReadPastARefusedWord) {
  // The broker asks before it searches, and a refused search must not hide an operator the broker
  // refuses on its own.
  const std::string refused = repeated("project", 40);
  EXPECT_TRUE(has_error(parse_search_query(refused, test_clock()), "too_complex"));
  EXPECT_TRUE(query_carries_date_operator(refused + "date:today", test_clock()));
  EXPECT_TRUE(query_carries_screen_filter(refused + "app:Mail"));
  EXPECT_TRUE(query_carries_screen_filter(repeated("a", kHuge) + "source:screen"));
  EXPECT_FALSE(query_carries_date_operator(repeated("date:soon", kHuge), test_clock()));
}

// Pieces of queries whose characters ICU and the index's tokenizer read alike, so that every
// alphanumeric part is one token.
std::string random_query(std::mt19937& rng) {
  static const std::vector<std::string_view> pieces = {"project",
                                                       "a",
                                                       "b",
                                                       "x1",
                                                       "re-do",
                                                       "e-mail*",
                                                       "OR",
                                                       "or",
                                                       "-memo",
                                                       "-",
                                                       "pr*",
                                                       "x*",
                                                       "*",
                                                       "\"quarterly budget\"",
                                                       "\"\"",
                                                       "\"a\"\"b\"",
                                                       "co\"de review\"",
                                                       "\"  \"",
                                                       "-\"file name\"",
                                                       "app:Mail",
                                                       "date:today",
                                                       "source:mic",
                                                       "app:",
                                                       "note:12",
                                                       "\u00e9t\u00e9",
                                                       "\u65e5\u672c",
                                                       "12",
                                                       "\u00b2",
                                                       "!!",
                                                       "\u200b",
                                                       "\xff",
                                                       "\"open"};
  static const std::vector<std::string_view> blanks = {" ", " ", " ", "\t", "\u3000", "  "};
  std::uniform_int_distribution<std::size_t> length(0, 80);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> blank(0, blanks.size() - 1);
  std::string query;
  for (std::size_t n = length(rng); n > 0; --n) (query += pieces[piece(rng)]) += blanks[blank(rng)];
  return query;
}

// The errors that the words of a parse gave.
std::vector<SearchParseError> word_errors(const ParsedQuery& parsed) {
  std::vector<SearchParseError> errors;
  for (const auto& error : parsed.errors) {
    if (error.code == "dangling_or" || error.code == "pure_negation" ||
        error.code == "too_complex") {
      errors.push_back(error);
    }
  }
  return errors;
}

TEST(QueryReading, AgreesWithTheWholeListOfWordsOnEveryQueryWithinTheLimit) {
  // Past the limit the whole list is refused too, with too_complex or, when it has an empty OR
  // group, dangling_or; the parse then answers too_complex from the words it read, or the same.
  std::mt19937 rng(20240506);
  int past = 0;
  int searched = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string query = random_query(rng);
    SCOPED_TRACE(query);
    const std::vector<QueryToken> words = testing::query_words(query);
    const FtsExpression whole = testing::whole_query_expression(words);
    const ParsedQuery parsed = parse_search_query(query, test_clock());
    if (testing::whole_query_terms(words) > kMaxQueryTerms) {
      ++past;
      EXPECT_FALSE(whole.errors.empty());
      if (!has_error(parsed, "too_complex")) EXPECT_EQ(word_errors(parsed), whole.errors);
    } else {
      searched += parsed.fts_query.empty() ? 0 : 1;
      EXPECT_EQ(parsed.fts_query, whole.fts_query);
      EXPECT_EQ(parsed.residual_text, testing::words_residual_text(words));
      EXPECT_EQ(word_errors(parsed), whole.errors);
    }
    if (::testing::Test::HasFailure()) break;  // one reported case is enough to debug
  }
  // Both kinds are met often enough to mean something.
  EXPECT_GT(past, 400);
  EXPECT_GT(searched, 400);
}

}  // namespace
}  // namespace zarvo::search
