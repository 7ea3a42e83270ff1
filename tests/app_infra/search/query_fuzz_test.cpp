// A randomized property test over the tokenizer, the parser and the normalizer: for queries
// assembled from the language's delicate pieces (quotes, operators, FTS5 syntax, White_Space,
// NUL, ill-formed UTF-8) nothing crashes, every span lies inside the query, and every FTS
// expression produced is accepted by SQLite's FTS5 MATCH with user text only inside phrases. The
// seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query.h"
#include "app_infra/search/refinement_normalization.h"
#include "sql/connection.h"
#include "text/utf8_decode.h"

namespace zarvo::search {
namespace {

using namespace std::string_view_literals;

// Pieces that queries are assembled from; "\0"sv keeps the NUL character.
const std::vector<std::string_view>& pieces() {
  // clang-format off
  static const std::vector<std::string_view> all = {
      "\""sv, "\"\""sv, " "sv, "  "sv, "\t"sv, "\u00a0"sv, "\u3000"sv, "\u2028"sv, "-"sv, "*"sv,
      "**"sv, ":"sv, "OR"sv, "or"sv, "NOT"sv, "AND"sv, "NEAR"sv, "NEAR("sv, "("sv, ")"sv, "^"sv,
      "+"sv, "{"sv, "}"sv, "'"sv, "."sv, ","sv, "\\"sv, "app:"sv, "APP:"sv, "source:"sv,
      "source:mic"sv, "source:screen"sv, "date:"sv, "before:"sv, "after:"sv, "today"sv,
      "yesterday"sv, "last-week"sv, "this-month"sv, "7d"sv, "25h"sv, "99999999999d"sv,
      "2024-05-01"sv, "2024-W18-3"sv, "2024122"sv, "-000001-01-01"sv, "1880-01-01"sv, "a"sv,
      "b"sv, "cat"sv, "x1"sv, "12"sv, "\u00e9"sv, "\u00df"sv, "\u0130"sv, "\u65e5\u672c"sv,
      "\U0001F600"sv, "\u0660"sv, "\u00b2"sv, "\u200b"sv, "\0"sv, "\xff"sv, "\xc3"sv,
      "\xe2\x82"sv, "\xed\xa0\x80"sv, "col:"sv, "a:"sv, "b:"sv, "-\""sv, "*\""sv, "\"-"sv,
      "\"*"sv, "rank:"sv, "rowid:"sv};
  // clang-format on
  return all;
}

std::string random_query(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 14);
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  std::string query;
  for (int n = length(rng); n > 0; --n) query += pieces()[pick(rng)];
  return query;
}

// The words of an FTS expression outside its phrases, with each phrase written as P and the
// parentheses dropped. Only P, P*, OR and NOT may appear: user text lives only inside phrases.
std::vector<std::string> words_outside_phrases(const std::string& fts) {
  std::string shape;
  for (std::size_t i = 0; i < fts.size(); ++i) {
    if (fts[i] == '"') {
      for (++i; i < fts.size(); ++i) {
        if (fts[i] != '"') continue;
        if (i + 1 < fts.size() && fts[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
      shape += 'P';
    } else if (fts[i] == '(' || fts[i] == ')') {
      shape += ' ';
    } else {
      shape += fts[i];
    }
  }
  std::vector<std::string> words;
  std::istringstream stream(shape);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

class QueryFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    sql::ConnectOptions options;
    options.path = ":memory:";
    options.create_if_missing = true;
    auto opened = sql::Connection::open(options);
    ASSERT_TRUE(opened.has_value());
    db_ = std::move(*opened);
    ASSERT_TRUE(db_->execute_batch("CREATE VIRTUAL TABLE t USING fts5(a, b);"
                                   "CREATE VIRTUAL TABLE tri USING fts5(a, b, tokenize='trigram')")
                    .has_value());
  }

  void expect_accepted(const std::string& fts, const std::string& query) {
    for (const char* table : {"SELECT COUNT(*) AS n FROM t WHERE t MATCH ?1",
                              "SELECT COUNT(*) AS n FROM tri WHERE tri MATCH ?1"}) {
      const auto rows = db_->fetch_all(sql::Query(table).bind(sql::Value(fts)));
      EXPECT_TRUE(rows.has_value())
          << "query: " << ::testing::PrintToString(query) << "\nfts: " << fts
          << "\nerror: " << (rows.has_value() ? "" : rows.error().message);
    }
  }

  std::unique_ptr<sql::Connection> db_;
};

TEST_F(QueryFuzz, ParsingNeverCrashesKeepsSpansInsideAndYieldsExpressionsFts5Accepts) {
  const LocalClock clock = testing::fixed_clock("America/Havana", "2024-03-10T05:30:00Z");
  std::mt19937 rng(20240501);
  int non_empty = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string query = random_query(rng);
    const ParsedQuery parsed = parse_search_query(query, clock);
    const std::size_t length = text::count_scalar_values(query);
    for (const auto& error : parsed.errors) {
      EXPECT_LE(error.span.first, error.span.second) << ::testing::PrintToString(query);
      EXPECT_LE(error.span.second, length) << ::testing::PrintToString(query);
      EXPECT_EQ(text::count_scalar_values(error.token), error.span.second - error.span.first);
    }
    EXPECT_EQ(parsed.residual_text, text::to_utf8_lossy(parsed.residual_text));
    if (!parsed.fts_query.empty()) {
      ++non_empty;
      expect_accepted(parsed.fts_query, query);
      for (const auto& word : words_outside_phrases(parsed.fts_query)) {
        EXPECT_TRUE(word == "P" || word == "P*" || word == "OR" || word == "NOT")
            << "query: " << ::testing::PrintToString(query) << "\nfts: " << parsed.fts_query;
      }
    }
    const auto normalized =
        normalize_search_refinements(merge_parsed_field_operators(std::nullopt, parsed));
    (void)normalized;
    if (::testing::Test::HasFailure()) break;  // one reported case is enough to debug
  }
  EXPECT_GT(non_empty, 1000);
}

}  // namespace
}  // namespace zarvo::search
