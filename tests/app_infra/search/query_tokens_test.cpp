// The tokenizer: whitespace, quoted sections, doubled quotes and spans in scalar values.
#include "app_infra/search/query_tokens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::search {
namespace {

// Holds everything one query yields: each token the reader returned, in order, and its report of a
// quote left open, if any.
struct TokenizedQuery {
  std::vector<QueryToken> tokens;
  std::optional<SearchParseError> unbalanced_quote;
};

// Calls next() until it returns an empty optional, moving each token out, and only then asks the
// reader for its unbalanced-quote report.
TokenizedQuery tokenize_query(std::string_view query) {
  TokenizedQuery out;
  QueryTokenReader reader(query);
  while (auto token = reader.next()) out.tokens.push_back(std::move(*token));
  out.unbalanced_quote = reader.unbalanced_quote();
  return out;
}

// start and end count scalar values, not bytes, and end is exclusive: in the emoji case the emoji
// spans 0 to 1 and the quoted pair of ideographs 2 to 6, quotes included.
struct ExpectedToken {
  std::string text;
  std::string raw;
  std::uint32_t start;
  std::uint32_t end;
  // The cases expect true only when the raw token is one quoted section end to end, so "co\"de
  // review\"" and "\"\"hi\"\"" come back unquoted.
  bool quoted;
};

// The span runs from the open quote to the end of the query, e.g. 7 to 12 for "budget \"memo",
// while the words before it still come back as tokens.
struct Unbalanced {
  std::string raw;
  std::uint32_t start;
  std::uint32_t end;
};

TEST(QueryTokens, SplitAtWhiteSpaceOutsideQuotesAndCountScalarValues) {
  struct Case {
    std::string query;
    std::vector<ExpectedToken> tokens;
    std::optional<Unbalanced> unbalanced;
  };
  // A doubled quote inside quotes is one literal quote, so "\"x\"\"" never closes; the ill-formed
  // UTF-8 literal is split so the \xff escape does not swallow the b after it.
  const Case cases[] = {
      {"", {}, {}},
      {" \t\n\u3000\u00a0 ", {}, {}},
      {"cat  dog", {{"cat", "cat", 0, 3, false}, {"dog", "dog", 5, 8, false}}, {}},
      // Every White_Space character separates, and nothing else does (U+200B is not one).
      {"a\u00a0b\u2028c\u200bd",
       {{"a", "a", 0, 1, false}, {"b", "b", 2, 3, false}, {"c\u200bd", "c\u200bd", 4, 7, false}},
       {}},
      {"\"file name\"", {{"file name", "\"file name\"", 0, 11, true}}, {}},
      {"co\"de review\"", {{"code review", "co\"de review\"", 0, 13, false}}, {}},
      {"\"a\"\"b\"", {{"a\"b", "\"a\"\"b\"", 0, 6, true}}, {}},
      {"\"\"hi\"\"", {{"hi", "\"\"hi\"\"", 0, 6, false}}, {}},
      {"\"\"", {{"", "\"\"", 0, 2, true}}, {}},
      {"\"a\"\"b\"c", {{"a\"bc", "\"a\"\"b\"c", 0, 7, false}}, {}},
      {"\"memo report", {}, Unbalanced{"\"memo report", 0, 12}},
      {"budget \"memo", {{"budget", "budget", 0, 6, false}}, Unbalanced{"\"memo", 7, 12}},
      {"\u00fcber \"x\"\"", {{"\u00fcber", "\u00fcber", 0, 4, false}}, Unbalanced{"\"x\"\"", 5, 9}},
      {"\U0001F600 \"\u65e5\u672c\"",
       {{"\U0001F600", "\U0001F600", 0, 1, false},
        {"\u65e5\u672c", "\"\u65e5\u672c\"", 2, 6, true}},
       {}},
      // Ill-formed UTF-8 reads as U+FFFD, one character per maximal ill-formed subsequence.
      {"a\xff"
       "b c\xe2\x82",
       {{"a\ufffdb", "a\ufffdb", 0, 3, false}, {"c\ufffd", "c\ufffd", 4, 6, false}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const TokenizedQuery out = tokenize_query(c.query);
    // Fatal on a count mismatch, so the index loop below never reads past the end of out.tokens.
    ASSERT_EQ(out.tokens.size(), c.tokens.size());
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(out.tokens[i].text, c.tokens[i].text);
      EXPECT_EQ(out.tokens[i].raw, c.tokens[i].raw);
      EXPECT_EQ(out.tokens[i].start, c.tokens[i].start);
      EXPECT_EQ(out.tokens[i].end, c.tokens[i].end);
      EXPECT_EQ(out.tokens[i].quoted, c.tokens[i].quoted);
    }
    // Fatal here, so unbalanced_quote is dereferenced only when a report exists.
    ASSERT_EQ(out.unbalanced_quote.has_value(), c.unbalanced.has_value());
    if (c.unbalanced) {
      // Code and message are the same fixed strings for every unbalanced case; only token and span
      // vary.
      EXPECT_EQ(out.unbalanced_quote->code, "unbalanced_quote");
      EXPECT_EQ(out.unbalanced_quote->message, "a quoted phrase is missing its closing quote");
      EXPECT_EQ(out.unbalanced_quote->token, c.unbalanced->raw);
      EXPECT_EQ(out.unbalanced_quote->span.first, c.unbalanced->start);
      EXPECT_EQ(out.unbalanced_quote->span.second, c.unbalanced->end);
    }
  }
}

}  // namespace
}  // namespace zarvo::search
