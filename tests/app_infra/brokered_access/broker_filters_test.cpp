/*
 * Tests the helpers that turn optional request text into search filters. They trim values and
 * refuse blank ones, check that a URL regex compiles, build an app refinement, escape a substring
 * needle into a LIKE pattern, and assemble the optional search-result context. Each test feeds one
 * helper and checks either its value or its error kind and text. The LIKE test has SQLite evaluate
 * each pattern in an in-memory database, so the escaping is checked by the engine and not only by
 * string comparison.
 */
#include "app_infra/brokered_access/broker_filters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/search/search_predicates.h"
#include "sql/connection.h"

namespace zarvo {
namespace {

TEST(BrokerFilters, FiltersAreTrimmedOfUnicodeWhiteSpaceAndRefusedWhenBlank) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;  // nullopt with `error` empty: stays absent
    const char* error;
  };
  // An empty `error` means the call must succeed with `expected`, and a non-empty one is the text
  // after the fixed prefix. Only the outer white space is removed: in the fifth case the double
  // space inside "Inbox  (3)" survives.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, "windowTitle must be non-empty"},
      {" \t\n", std::nullopt, "windowTitle must be non-empty"},
      {"\u3000\u00a0", std::nullopt, "windowTitle must be non-empty"},
      {"  Inbox  (3) \u2003", "Inbox  (3)", ""},
      // U+200B is not white space, so the filter is not blank.
      {"\u200b", "\u200b", ""},
  };
  for (const auto& c : cases) {
    const auto filter = broker_optional_filter(c.value, "windowTitle");
    if (*c.error != '\0') {
      ASSERT_FALSE(filter);
      EXPECT_EQ(filter.error().kind(), AppInfraError::Kind::InvalidSearchRequest);
      // message() puts the kind's prefix in front of the field's complaint, so a blank windowTitle
      // reads "invalid search request: windowTitle must be non-empty".
      EXPECT_EQ(filter.error().message(), std::string("invalid search request: ") + c.error);
      continue;
    }
    ASSERT_TRUE(filter);
    EXPECT_EQ(*filter, c.expected);
  }
}

TEST(BrokerFilters, UrlRegexMustCompileAndPassesTrimmedButOtherwiseUnchanged) {
  // An unbalanced "(" cannot compile. Only the prefix of the error is pinned, and the next check
  // requires some detail after it.
  const auto bad = broker_url_regex_filter(std::string("("));
  ASSERT_FALSE(bad);
  const std::string prefix = "urlRegex is not a valid regular expression: ";
  EXPECT_EQ(bad.error().text().substr(0, prefix.size()), prefix);
  EXPECT_GT(bad.error().text().size(), prefix.size());

  const auto blank = broker_url_regex_filter(std::string("  "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "urlRegex must be non-empty");

  // The inline flag and the letter case inside the pattern are passed on as given; only the
  // surrounding spaces are cut.
  const auto insensitive = broker_url_regex_filter(std::string(" (?i)^https://Example\\.com/ "));
  ASSERT_TRUE(insensitive);
  EXPECT_EQ(*insensitive, "(?i)^https://Example\\.com/");

  const auto absent = broker_url_regex_filter(std::nullopt);
  ASSERT_TRUE(absent);
  // An absent input is not an error: the call succeeds with no filter.
  EXPECT_FALSE(*absent);
}

TEST(BrokerFilters, AppFilterMatchesBundleIdOrNameKeyWithTheTrimmedValue) {
  // The trimmed text becomes both the value that is matched and the label.
  const auto app = broker_app_refinement(std::string(" com.apple.Safari "));
  ASSERT_TRUE(app);
  ASSERT_TRUE(*app);
  EXPECT_EQ((*app)->value, "com.apple.Safari");
  EXPECT_EQ((*app)->label, "com.apple.Safari");
  EXPECT_EQ((*app)->kind, search::AppMatchKind::BundleIdOrNameKey);

  const auto blank = broker_app_refinement(std::string("\t"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "app must be non-empty");
}

// Each needle is bound the way the substring filters bind it and compared by SQLite itself, so a
// wildcard or escape character in the needle that leaks into the pattern shows up as a wrong match.
TEST(BrokerFilters, LikePatternMatchesTheNeedleLiterallyInSqlite) {
  sql::ConnectOptions options;
  options.path = ":memory:";
  options.create_if_missing = true;
  auto connection = sql::Connection::open(options);
  ASSERT_TRUE(connection);

  struct Case {
    const char* needle;
    const char* pattern;
    const char* haystack;
    bool matches;
  };
  // The pattern wraps the needle in % and puts a backslash before each %, _ and backslash in it.
  // In the third case an unescaped _ would match the x of "axb". The empty needle gives "%%",
  // which matches anything.
  const Case cases[] = {
      {"50%_off", "%50\\%\\_off%", "Today: 50%_off everything", true},
      {"50%_off", "%50\\%\\_off%", "500 off", false},
      {"a_b", "%a\\_b%", "axb", false},
      {"C:\\temp", "%C:\\\\temp%", "open c:\\temp\\notes", true},
      {"C:\\temp", "%C:\\\\temp%", "c:temp", false},
      {"dir\\", "%dir\\\\%", "a dir\\ b", true},
      {"", "%%", "anything", true},
      {"Inbox", "%Inbox%", "INBOX (3)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    const std::string pattern = search::sqlite_contains_like_pattern(c.needle);
    EXPECT_EQ(pattern, c.pattern);
    // Both sides are lowered, so "Inbox" matches "INBOX (3)". A NULL haystack is read as '', so
    // the result is 0 rather than NULL. ESCAPE names the backslash that the pattern uses.
    auto row = (*connection)
                   ->fetch_one(sql::Query("SELECT LOWER(COALESCE(?, '')) LIKE LOWER(?) ESCAPE '\\'")
                                   .bind(std::string(c.haystack))
                                   .bind(pattern));
    ASSERT_TRUE(row);
    // SQLite yields the LIKE result as the integer 1 or 0.
    EXPECT_EQ(row->at(0), sql::Value(std::int64_t{c.matches ? 1 : 0}));
  }
}

TEST(BrokerSearchResultContext, NoPartsIsNoContextAndAnyPartMakesOne) {
  EXPECT_FALSE(
      broker_search_result_context(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  const auto url_only =
      broker_search_result_context(std::nullopt, std::nullopt, std::nullopt, "example.com/a");
  ASSERT_TRUE(url_only);
  EXPECT_EQ(*url_only,
            (BrokerSearchResultContext{std::nullopt, std::nullopt, std::nullopt, "example.com/a"}));
  // Any present part, even an empty string, makes a context; the empty third part here stays ""
  // and is not turned into nullopt.
  const auto full = broker_search_result_context("com.apple.Safari", "Safari", "", std::nullopt);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (BrokerSearchResultContext{"com.apple.Safari", "Safari", "", std::nullopt}));
}

}  // namespace
}  // namespace zarvo
