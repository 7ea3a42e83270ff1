// Searches the engine cannot run as written or in reasonable time: more full-text terms than one
// search takes, more app filters than the database nests, a substring filter longer than LIKE
// matches. Each is answered with no results and a parse error, never a database failure or minutes
// of work; each limit itself still searches.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_infra/search/query_fts.h"
#include "app_infra/search/search_predicates.h"
#include "app_infra/search/search_store.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo::search {
namespace {

// "budget" followed by `count` exclusions -x0, -x1, ...
std::string budget_without(std::size_t count) {
  std::string query = "budget";
  for (std::size_t i = 0; i < count; ++i) query += " -x" + std::to_string(i);
  return query;
}

// `word` `count` times, with blanks between.
std::string repeated(const std::string& word, std::size_t count) {
  std::string query = word;
  for (std::size_t i = 1; i < count; ++i) query += " " + word;
  return query;
}

// "budget" and `count` distinct app: filters, the first of them the fixture's app.
std::string budget_in_apps(std::size_t count) {
  std::string query = "budget app:Editor";
  for (std::size_t i = 1; i < count; ++i) query += " app:other" + std::to_string(i);
  return query;
}

// `count` distinct app filters of every kind, the first of them the fixture's app.
std::vector<SearchAppRefinement> app_list(std::size_t count) {
  std::vector<SearchAppRefinement> apps{{"Editor", "Editor", AppMatchKind::BundleIdOrNameKey}};
  for (std::size_t i = 1; i < count; ++i) {
    const std::string name = "other" + std::to_string(i);
    const AppMatchKind kind = i % 2 ? AppMatchKind::NameKeyOnly : AppMatchKind::BundleIdOnly;
    apps.push_back({name, name, kind});
  }
  return apps;
}

// Every screen filter set, each matching the fixture's document.
SearchCaptureRefinements all_screen_filters() {
  SearchCaptureRefinements r;
  r.date_range = SearchDateRangeRefinement{"2020-01-01T00:00:00Z", "2030-01-01T00:00:00Z"};
  r.window_title = "budget";
  r.url = "example";
  r.url_regex = "^example";
  return r;
}

// A window title or URL whose LIKE pattern is exactly `bytes` long; it matches nothing.
std::string text_of_pattern_size(std::size_t bytes) { return std::string(bytes - 2, 'w'); }

class HostileQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = fixtures::screen_document(1, 1, "quarterly budget");
    d.app_name = "Editor";
    d.app_name_search_key = "editor";
    d.window_title = "Budget sheet";
    d.url = "example.com/budget";
    d.embedding = std::vector<float>{1, 0, 0, 0};
    fixtures::insert_screen_document(index_.fixture(), d);
    index_.open();
  }
  AppResult<SearchCaptureResponse> search(const SearchCaptureRequest& request) {
    SearchStore store(index_.pools());
    return index_.run(store.search_capture(request, SearchOptions{}));
  }
  fixtures::OpenedIndex index_;
};

TEST_F(HostileQueryTest, QueriesPastAnEngineLimitAnswerAParseErrorAtTheOperatorNotAFailure) {
  struct Case {
    const char* name;
    std::string query;
    std::optional<SearchCaptureRefinements> refinements = std::nullopt;
    // The error expected, or none: the search runs and finds `found` screen results.
    std::optional<std::string> token = std::nullopt;  // empty: about the whole request
    std::size_t found = 1;
  };
  auto with = [](SearchCaptureRefinements r, auto edit) {
    edit(r);
    return r;
  };
  const Case cases[] = {
      {"as many terms as a search takes", budget_without(kMaxQueryTerms - 1)},
      {"300 exclusions", budget_without(300), std::nullopt, "-x31"},
      {"the most terms, joined by OR", budget_without(kMaxQueryTerms - 2) + " OR budget"},
      {"one term more after an OR", budget_without(kMaxQueryTerms - 1) + " OR budget", std::nullopt,
       "budget"},
      {"a word repeated as often as a search takes", repeated("budget", kMaxQueryTerms)},
      {"2,000 repetitions", repeated("budget", 2000), std::nullopt, "budget"},
      {"an exclusion of two words past the limit",
       budget_without(kMaxQueryTerms - 2) + " -two-words", std::nullopt, "-two-words"},
      {"phrases of as many words as a search takes",
       repeated("\"quarterly budget\"", kMaxQueryTerms / 2)},
      {"a phrase past the limit", repeated("\"quarterly budget\"", kMaxQueryTerms / 2) + " budget",
       std::nullopt, "budget"},
      // The index reads U+24B6 as a blank: each such word is a phrase of two terms.
      {"words the index reads as two, as many as a search takes",
       repeated("quarterly\u24b6budget", kMaxQueryTerms / 2)},
      {"one such word more", repeated("quarterly\u24b6budget", kMaxQueryTerms / 2 + 1),
       std::nullopt, "quarterly\u24b6budget"},
      {"as many prefixes as a search takes", repeated("budg*", kMaxQueryTerms)},
      {"a prefix past the limit", repeated("budg*", kMaxQueryTerms + 1), std::nullopt, "budg*"},
      {"the most app filters, with every other screen filter", budget_in_apps(kMaxAppFilters),
       all_screen_filters()},
      {"1,100 app filters in the query", budget_in_apps(1100), std::nullopt, "app:other900"},
      {"the most app filters from the caller", "budget",
       with(all_screen_filters(), [](auto& r) { r.apps = app_list(kMaxAppFilters); })},
      {"1,100 app filters from the caller", "budget",
       with(SearchCaptureRefinements{}, [](auto& r) { r.apps = app_list(1100); }), ""},
      {"caller and query filters past the limit together", budget_in_apps(600),
       with(SearchCaptureRefinements{}, [](auto& r) { r.apps = app_list(600); }), ""},
      {"a window title of the longest pattern", "budget",
       with(SearchCaptureRefinements{},
            [](auto& r) { r.window_title = text_of_pattern_size(kMaxLikePatternBytes); }),
       std::nullopt, 0},
      {"a window title of 60,000 bytes", "budget",
       with(SearchCaptureRefinements{}, [](auto& r) { r.window_title = std::string(60000, 'w'); }),
       ""},
      {"a window title whose escapes pass the limit", "budget",
       with(SearchCaptureRefinements{},
            [](auto& r) { r.window_title = std::string(kMaxLikePatternBytes / 2, '%'); }),
       ""},
      {"a URL of 60,000 bytes", "budget",
       with(SearchCaptureRefinements{}, [](auto& r) { r.url = std::string(60000, 'u'); }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool vector : {false, true}) {
      SCOPED_TRACE(vector ? "with a query vector" : "keyword only");
      SearchCaptureRequest request;
      request.query = c.query;
      request.refinements = c.refinements;
      if (vector) request.query_vector = std::vector<float>{1, 0, 0, 0};
      auto response = search(request);
      if (!response) {
        ADD_FAILURE() << response.error().message();
        continue;
      }
      if (!c.token) {
        EXPECT_TRUE(response->errors.empty()) << response->errors.front().message;
        EXPECT_EQ(response->frames.size(), c.found);
        continue;
      }
      EXPECT_TRUE(response->frames.empty() && response->audio.empty());
      if (response->errors.size() != 1) {
        ADD_FAILURE() << response->errors.size() << " errors instead of one";
        continue;
      }
      EXPECT_EQ(response->errors.front().code, "too_complex");
      EXPECT_EQ(response->errors.front().token, *c.token);
    }
  }
}

TEST_F(HostileQueryTest, APrefixIsJudgedByTheTokensTheIndexReadsInIt) {
  // "b\u24b6*" would run as the one-letter prefix b*, which the query rules keep as the word b.
  struct Case {
    const char* query;
    std::size_t found;
  };
  const Case cases[] = {{"b*", 0}, {"b\u24b6*", 0}, {"\u24b6b*", 0}, {"bu*", 1}, {"bu\u24b6*", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    SearchCaptureRequest request;
    request.query = c.query;
    const auto response = search(request);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_TRUE(response->errors.empty());
    EXPECT_EQ(response->frames.size(), c.found);
  }
}

}  // namespace
}  // namespace zarvo::search
