// De-duplication of filter lists: the appender's work grows with the list, not with its square,
// and the app lists of the parser, the merge and the normalizer keep exactly what a scan of the
// kept list kept.
#include "app_infra/search/distinct_appender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query.h"
#include "app_infra/search/refinement_normalization.h"
#include "text/white_space.h"

namespace zarvo::search {
namespace {

// A value whose comparisons are counted.
struct Counted {
  int value = 0;
  std::size_t* comparisons = nullptr;

  friend bool operator==(const Counted& a, const Counted& b) {
    ++*a.comparisons;
    return a.value == b.value;
  }
};

struct CountedHash {
  std::size_t operator()(const Counted& c) const { return std::hash<int>{}(c.value); }
};

TEST(DistinctAppender, ComparesEachValueWithItsEqualsOnlyNotWithTheWholeList) {
  constexpr int kCount = 20000;
  std::size_t comparisons = 0;
  std::vector<Counted> list;
  DistinctAppender<Counted, CountedHash> appender(list);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kCount; ++i) appender.push(Counted{i, &comparisons});
  }
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kCount));
  // A scan of the kept list compares kCount * (kCount - 1) / 2 times in the first round alone;
  // the hash set compares a repeated value with its equal, and a new one with nothing.
  EXPECT_LE(comparisons, 2u * kCount);
}

TEST(DistinctAppender, KeepsFirstOccurrencesInOrderAndLeavesHeldDuplicatesInPlace) {
  struct Case {
    const char* name;
    std::vector<int> held;
    std::vector<int> pushed;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"first occurrence wins", {}, {3, 1, 3, 2, 1}, {3, 1, 2}},
      {"a value already held is not appended", {2, 5}, {5, 7, 2}, {2, 5, 7}},
      {"a duplicate already in the list stays", {4, 4}, {4, 6}, {4, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> list = c.held;
    DistinctAppender<int> appender(list);
    for (int v : c.pushed) appender.push(v);
    EXPECT_EQ(list, c.expected);
  }
}

// The first-occurrence filter as it was written before: a scan of the kept list per item.
template <class T>
std::vector<T> scanned(std::vector<T> kept, const std::vector<T>& items) {
  for (const auto& item : items) {
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
  }
  return kept;
}

TEST(AppFilterDeduplication, ParseMergeAndNormalizeKeepWhatAScanKeptOnRandomLists) {
  std::mt19937 random(16);
  const char* const names[] = {"Mail", "mail", " Mail", "Safari", "Notes", "Notes "};
  const AppMatchKind kinds[] = {AppMatchKind::BundleIdOrNameKey, AppMatchKind::BundleIdOnly,
                                AppMatchKind::NameKeyOnly};
  std::uniform_int_distribution<std::size_t> name(0, std::size(names) - 1);
  std::uniform_int_distribution<std::size_t> kind(0, std::size(kinds) - 1);
  std::uniform_int_distribution<int> length(0, 30);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::string query;
    std::vector<SearchAppRefinement> typed;
    for (int n = length(random); n > 0; --n) {
      const std::string value = names[name(random)];
      query += " app:\"" + value + "\"";
      const std::string trimmed = text::trim_white_space_lossy(value);
      typed.push_back({trimmed, trimmed, AppMatchKind::BundleIdOrNameKey});
    }
    const ParsedQuery parsed =
        parse_search_query(query, testing::fixed_clock("UTC", "2024-05-06T12:00:00Z"));
    EXPECT_EQ(parsed.apps, scanned({}, typed));

    SearchCaptureRefinements given;
    for (int n = length(random); n > 0; --n) {
      given.apps.push_back({names[name(random)], names[name(random)], kinds[kind(random)]});
    }
    const SearchCaptureRefinements merged = merge_parsed_field_operators(given, parsed);
    EXPECT_EQ(merged.apps, scanned(given.apps, parsed.apps));

    auto normalized = normalize_search_refinements(merged);
    ASSERT_TRUE(normalized);
    std::vector<SearchAppRefinement> cleaned;
    for (const auto& app : merged.apps) {
      const std::string value = text::trim_white_space_lossy(app.value);
      const std::string label = text::trim_white_space_lossy(app.label);
      cleaned.push_back({value, label.empty() ? value : label, app.kind});
    }
    EXPECT_EQ(normalized->applied.apps, scanned({}, cleaned));
    EXPECT_EQ(normalized->apps.size(), normalized->applied.apps.size());
  }
}

}  // namespace
}  // namespace zarvo::search
