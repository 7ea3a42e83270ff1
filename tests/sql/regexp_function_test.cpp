// regexp() behind the REGEXP operator: unanchored RE2 search, pattern first.
#include "sql/regexp_function.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/connection.h"

namespace zarvo::sql {
namespace {

// Opens a fresh in-memory database for each test, so the tests share no tables or rows.
std::unique_ptr<Connection> memory_connection() {
  ConnectOptions options;
  options.path = ":memory:";
  options.create_if_missing = true;
  auto c = Connection::open(options);
  EXPECT_TRUE(c);
  return std::move(*c);
}

TEST(RegexpFunction, MatchesUnanchoredWithThePatternOnTheRight) {
  auto c = memory_connection();
  struct Case {
    Value text;
    Value pattern;
    Value expected;
  };
  // The first case matches in mid-string, so the search is unanchored; the third needs '.' to take
  // ß as one character; a NULL text or a NULL pattern gives NULL, not 0.
  const Case cases[] = {
      {std::string("https://example.com/a"), std::string("example\\.com"), std::int64_t{1}},
      {std::string("https://example.com/a"), std::string("^example"), std::int64_t{0}},
      {std::string("Straße"), std::string("^Stra.e$"), std::int64_t{1}},  // one code point
      {Null{}, std::string("x"), Null{}},
      {std::string("x"), Null{}, Null{}},
  };
  for (const auto& tc : cases) {
    // The text is bound to ?1 on the left of REGEXP and the pattern to ?2 on the right.
    auto row = c->fetch_one(Query("SELECT ?1 REGEXP ?2 AS m").bind(tc.text).bind(tc.pattern));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at(0), tc.expected);
  }
}

TEST(RegexpFunction, CatastrophicBacktrackingPatternAnswersInLinearTime) {
  // (a+)+$ against "aaaa…b" takes exponential time in a backtracking engine.
  auto c = memory_connection();
  // 100000 'a's then a 'b': the $ can never match, so a backtracking engine would try every split
  // of the run before failing.
  const std::string text = std::string(100000, 'a') + "b";
  auto row = c->fetch_one(Query("SELECT ?1 REGEXP '(a+)+$'").bind(text));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at(0), Value(std::int64_t{0}));
}

TEST(RegexpFunction, InvalidPatternFailsTheStatement) {
  auto c = memory_connection();
  // The unclosed group makes the pattern fail to compile, and that surfaces as the statement's
  // error.
  auto row = c->fetch_one(Query("SELECT 'x' REGEXP '(unclosed'"));
  ASSERT_FALSE(row);
  EXPECT_NE(row.error().message.find("invalid regular expression"), std::string::npos);
}

TEST(RegexpFunction, CachedPatternServesEveryRowOfAStatement) {
  auto c = memory_connection();
  ASSERT_TRUE(c->execute_batch(
      "CREATE TABLE u(s TEXT); INSERT INTO u VALUES ('a1'), ('b2'), ('a3'), (NULL);"));
  // The pattern is bound once for the whole statement; 'b2' fails it and the NULL row gives NULL,
  // which WHERE drops, leaving 'a1' then 'a3'.
  auto rows = c->fetch_all(Query("SELECT s FROM u WHERE s REGEXP ?1 ORDER BY s").bind("^a"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*(*rows)[1].get<std::string>("s"), "a3");
}

}  // namespace
}  // namespace zarvo::sql
