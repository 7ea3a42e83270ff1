// The user-context queries on a real encrypted capture index built by the fixtures: orderings
// and ties, the overlap rules, evidence loading, headline frames and derivation-run coverage.
#include "app_infra/user_context/user_context_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"
#include "fixtures/user_context_rows.h"

namespace zarvo {
namespace {

using fixtures::activity_row;
using Ids = std::vector<std::int64_t>;

// Each test seeds its rows through fixture() first and then calls open() once; rows written after
// open() are still read, which the derivation coverage test relies on.
class UserContextStoreTest : public ::testing::Test {
 protected:
  const fixtures::CaptureIndexFixture& fixture() { return index_.fixture(); }

  // Opens the index and builds a fresh store over its connection pools. The returned reference
  // stays valid while store_ holds it, which is until the fixture is destroyed or open() is called
  // again.
  UserContextStore& open() {
    index_.open();
    store_ = std::make_unique<UserContextStore>(index_.pools());
    return *store_;
  }

  // Drives the coroutine to completion through the index. On an error it records a non-fatal
  // failure with the error's message and returns a value-initialised T, so the test goes on and
  // any later comparison fails against an empty vector, an empty map or nullopt.
  template <class T>
  T run(boost::asio::awaitable<AppResult<T>> task) {
    auto result = index_.run(std::move(task));
    if (!result) ADD_FAILURE() << result.error().message();
    return result ? std::move(*result) : T{};
  }

  // Hands back the raw result, for cases that expect the query to fail and then check the error
  // kind.
  template <class T>
  AppResult<T> try_run(boost::asio::awaitable<AppResult<T>> task) {
    return index_.run(std::move(task));
  }

  // Keeps the store's order, so comparing against a literal id list checks both membership and
  // ordering.
  static Ids ids_of(const std::vector<Activity>& activities) {
    Ids ids;
    for (const auto& activity : activities) ids.push_back(activity.id);
    return ids;
  }

  // store_ is declared after index_, so it is destroyed first and never outlives the pools it was
  // built from.
  fixtures::OpenedIndex index_;
  std::unique_ptr<UserContextStore> store_;
};

TEST_F(UserContextStoreTest, RangeHoldsActivitiesOverlappingTheHalfOpenRangeOldestFirst) {
  // For the range [1000, 2000), a row counts if it starts before 2000 and ends at or after 1000.
  // Row 1, ending at 1000, and the zero-length row 7 are kept, while row 2, starting at 2000, and
  // row 3, ending at 999, are not. By start the order is 4 (0), 1 (500), 5 then 7 (both 1500), and
  // 6 (1999).
  fixtures::insert_activities(fixture(), {
                                             activity_row(1, "ends at start", "", 500, 1000),
                                             activity_row(2, "starts at end", "", 2000, 2500),
                                             activity_row(3, "ends before start", "", 100, 999),
                                             activity_row(4, "covers", "", 0, 5000),
                                             activity_row(5, "inside", "", 1500, 1600),
                                             activity_row(6, "tail", "", 1999, 3000),
                                             activity_row(7, "same start as 5", "", 1500, 1500),
                                         });
  // Evidence exists for activity 5, yet the range listing returns every activity without evidence,
  // so this listing does not load it.
  fixtures::insert_activity_evidence(fixture(), {.activity_id = 5, .subject_id = 1});
  auto& store = open();
  const auto activities = run(store.list_activities_in_range(1000, 2000));
  EXPECT_EQ(ids_of(activities), (Ids{4, 1, 5, 7, 6}));
  for (const auto& activity : activities) EXPECT_TRUE(activity.evidence.empty());
}

TEST_F(UserContextStoreTest, RecentActivitiesComeNewestFirstWithEvidenceInHeadlineOrder) {
  // Activities 2 and 3 share the start 300, and the expected order puts 3 ahead of 2.
  fixtures::insert_activities(
      fixture(), {activity_row(1, "a", "", 100, 200), activity_row(2, "b", "", 300, 400),
                  activity_row(3, "c", "", 300, 350), activity_row(4, "d", "", 50, 60)});
  // Evidence rows given no subject type come back as "frame". Activity 3 holds all four rows, and
  // the other activities have none.
  fixtures::insert_activity_evidence(
      fixture(), {.id = 10, .activity_id = 3, .subject_id = 100, .captured_at_ms = 5});
  fixtures::insert_activity_evidence(
      fixture(),
      {.id = 11, .activity_id = 3, .subject_id = 101, .captured_at_ms = 9, .is_headline = 1});
  fixtures::insert_activity_evidence(
      fixture(), {.id = 12, .activity_id = 3, .subject_type = "audio_segment", .subject_id = 7});
  fixtures::insert_activity_evidence(
      fixture(), {.id = 9, .activity_id = 3, .subject_id = 102, .captured_at_ms = 5});
  auto& store = open();

  struct Case {
    std::int64_t limit;
    std::int64_t offset;
    Ids ids;
  };
  // Limit and offset page through the newest-first list: limit 2 with offset 1 skips 3 and yields
  // {2, 1}, and limit 0 yields nothing.
  const Case cases[] = {{10, 0, {3, 2, 1, 4}}, {2, 0, {3, 2}}, {2, 1, {2, 1}}, {0, 0, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(run(store.list_recent_activities(c.limit, c.offset))), c.ids)
        << c.limit << "/" << c.offset;
  }
  // Limit 1 returns only activity 3, the newest, which owns all the evidence.
  const auto activities = run(store.list_recent_activities(1, 0));
  ASSERT_EQ(activities.size(), 1u);
  // Headline first, then by capture time with NULL first, then by evidence id.
  const std::vector<ActivityEvidenceRef> expected = {
      {"frame", 101, 9, true},
      {"audio_segment", 7, std::nullopt, false},
      {"frame", 102, 5, false},
      {"frame", 100, 5, false},
  };
  EXPECT_EQ(activities[0].evidence, expected);
}

TEST_F(UserContextStoreTest, SearchMatchesTokensInTitleOrSummaryWithinTheBounds) {
  // Matches for "run" are 5 through "RUN", 3 through "Running", 2 through the summary "team run"
  // and 1 through "brunch"; results come newest first.
  fixtures::insert_activities(fixture(), {
                                             activity_row(1, "Sunday brunch", "", 100, 200),
                                             activity_row(2, "Budget", "team run", 300, 400),
                                             activity_row(3, "Running notes", "", 500, 600),
                                             activity_row(4, "Other", "nothing", 700, 800),
                                             activity_row(5, "RUN", "", 900, 1000),
                                         });
  // activity_row sets no category, so it is set here, and the search must still skip activity 6
  // even though its category equals the token.
  fixtures::ActivityRow categorised = activity_row(6, "Coffee", "", 1100, 1200);
  categorised.category = "run";
  fixtures::insert_activity(fixture(), categorised);
  fixtures::insert_activity_evidence(fixture(), {.activity_id = 2, .subject_id = 42});
  auto& store = open();

  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::int64_t limit;
    Ids ids;
  };
  // Bound traces: until 900 drops 5, which starts exactly at 900. Since 600 keeps 3, which ends at
  // 600, and drops 2, which ends at 400. With 400 and 700, activity 4 starting at 700 and activity
  // 1 ending at 200 fall out. With several tokens, any one matching suffices.
  const Case cases[] = {
      // LIKE is a substring test and ignores ASCII case; the category is not searched.
      {"token", {"run"}, std::nullopt, std::nullopt, 10, {5, 3, 2, 1}},
      {"two tokens", {"run", "other"}, std::nullopt, std::nullopt, 10, {5, 4, 3, 2, 1}},
      {"limit", {"run"}, std::nullopt, std::nullopt, 2, {5, 3}},
      {"until is exclusive on the start", {"run"}, std::nullopt, 900, 10, {3, 2, 1}},
      {"since is inclusive on the end", {"run"}, 600, std::nullopt, 10, {5, 3}},
      {"both bounds", {"run", "other"}, 400, 700, 10, {3, 2}},
      {"bounds only", {}, 400, 700, 10, {3, 2}},
      {"until only", {}, std::nullopt, 300, 10, {1}},
  };
  for (const auto& c : cases) {
    const auto activities =
        run(store.search_recent_activities(c.tokens, c.since, c.until, c.limit));
    EXPECT_EQ(ids_of(activities), c.ids) << c.name;
  }
  // Unlike the range listing, search results carry their evidence; the row inserted for activity 2
  // comes back with no capture time and no headline.
  const auto with_evidence = run(store.search_recent_activities({"budget"}, {}, {}, 10));
  ASSERT_EQ(with_evidence.size(), 1u);
  EXPECT_EQ(with_evidence[0].evidence,
            (std::vector<ActivityEvidenceRef>{{"frame", 42, std::nullopt, false}}));
  // Without a token or a bound the statement has no condition, and it fails.
  auto bare = try_run(store.search_recent_activities({}, {}, {}, 10));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind(), AppInfraError::Kind::Sql);
}

TEST_F(UserContextStoreTest, SearchBindsTokensSoQuotesAndWildcardsCannotChangeTheStatement) {
  fixtures::insert_activities(fixture(), {activity_row(1, "it's done", "", 100, 200),
                                          activity_row(2, "plain", "", 300, 400)});
  auto& store = open();
  // "it's" holds a quote that would end a string literal if spliced into SQL; bound as a value, it
  // simply matches row 1.
  EXPECT_EQ(ids_of(run(store.search_recent_activities({"it's"}, {}, {}, 10))), Ids{1});
  // Joined into the statement, this text would make the condition match every row; as a bound
  // value no title contains it, so nothing comes back.
  EXPECT_EQ(ids_of(run(store.search_recent_activities({"') OR 1=1 --"}, {}, {}, 10))), Ids{});
}

TEST_F(UserContextStoreTest, AFailingEvidenceQueryFailsTheWholeListing) {
  fixtures::insert_activities(
      fixture(), {activity_row(1, "a", "", 100, 200), activity_row(2, "b", "", 300, 400)});
  // A NULL subject type makes this evidence row fail to load, and the error fails the whole
  // listing instead of dropping activity 1 or its evidence.
  fixtures::insert_activity_evidence(
      fixture(), {.activity_id = 1, .subject_type = std::nullopt, .subject_id = 5});
  auto& store = open();
  auto listed = try_run(store.list_recent_activities(10, 0));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), AppInfraError::Kind::Sql);
}

TEST_F(UserContextStoreTest, ConclusionsListVisibleOnesByConfidenceThenUpdateThenId) {
  // Rows without a status are visible by default. Only "faded" joins them on request, and
  // "dismissed" and "archived" are never listed.
  const fixtures::ConclusionRow rows[] = {
      {.id = 1, .statement = "low", .confidence = 0.2, .updated_at_ms = 5},
      {.id = 2, .statement = "high", .confidence = 0.9, .updated_at_ms = 1},
      {.id = 3, .statement = "tie newer", .confidence = 0.5, .updated_at_ms = 9},
      {.id = 4, .statement = "tie older", .confidence = 0.5, .updated_at_ms = 2},
      {.id = 5, .statement = "tie older, higher id", .confidence = 0.5, .updated_at_ms = 2},
      {.id = 6, .statement = "faded", .confidence = 1.0, .status = "faded"},
      {.id = 7, .statement = "dismissed", .confidence = 1.0, .status = "dismissed"},
      {.id = 8, .statement = "archived", .confidence = 1.0, .status = "archived"},
  };
  for (const auto& row : rows) fixtures::insert_conclusion(fixture(), row);
  auto& store = open();
  struct Case {
    bool include_faded;
    Ids ids;
  };
  // Descending confidence puts 6 (1.0, present only when faded rows are included) and 2 (0.9)
  // first. Among the three at 0.5, 3 with update 9 precedes 4 and 5 at update 2, and 5 precedes 4,
  // so the last tie goes to the higher id. Activity 1 (0.2) comes last.
  const Case cases[] = {{false, {2, 3, 5, 4, 1}}, {true, {6, 2, 3, 5, 4, 1}}};
  for (const auto& c : cases) {
    Ids ids;
    for (const auto& conclusion : run(store.list_conclusions(c.include_faded))) {
      ids.push_back(conclusion.id);
    }
    EXPECT_EQ(ids, c.ids) << c.include_faded;
  }
}

TEST_F(UserContextStoreTest, ConclusionEvidenceKeepsVanishedActivitiesFirstAndNoReplacedValues) {
  // The replaced columns are added and filled here, and the store still reports neither value, so
  // it does not read them.
  fixture().exec(
      "ALTER TABLE user_context_conclusions ADD COLUMN replaced_statement TEXT;"
      "ALTER TABLE user_context_conclusions ADD COLUMN replaced_at_ms INTEGER;");
  fixtures::insert_conclusion(fixture(), {.id = 1, .statement = "Works late"});
  fixture().exec(
      "UPDATE user_context_conclusions SET replaced_statement = 'Works early', "
      "replaced_at_ms = 77 WHERE id = 1");
  fixtures::insert_activities(fixture(), {activity_row(10, "Late deploy", "", 500, 600),
                                          activity_row(11, "Early standup", "", 100, 200)});
  // Rows without a stance come back as Supporting, and "contradict" maps to Contradicting.
  fixtures::insert_conclusion_evidence(fixture(), {.id = 1, .conclusion_id = 1, .activity_id = 10});
  fixtures::insert_conclusion_evidence(
      fixture(), {.id = 2, .conclusion_id = 1, .activity_id = 11, .stance = "contradict"});
  // Activity 99 was never inserted; its evidence is kept with no title or start and is listed
  // first.
  fixtures::insert_conclusion_evidence(fixture(), {.id = 3, .conclusion_id = 1, .activity_id = 99});
  // Conclusion 2 does not exist, so this row appears in no result.
  fixtures::insert_conclusion_evidence(fixture(), {.id = 4, .conclusion_id = 2, .activity_id = 10});
  auto& store = open();
  const auto conclusions = run(store.list_conclusions(false));
  ASSERT_EQ(conclusions.size(), 1u);
  EXPECT_FALSE(conclusions[0].replaced_statement);
  EXPECT_FALSE(conclusions[0].replaced_at_ms);
  const std::vector<ConclusionEvidenceRef> expected = {
      {99, EvidenceStance::Supporting, std::nullopt, std::nullopt},
      {11, EvidenceStance::Contradicting, "Early standup", 100},
      {10, EvidenceStance::Supporting, "Late deploy", 500},
  };
  EXPECT_EQ(conclusions[0].evidence, expected);
}

TEST_F(UserContextStoreTest,
       HeadlineFramePrefersHeadlineThenEarliestCaptureThenLowestIdOfLiveFrames) {
  // Only frames 1 to 6 exist, so evidence pointing at 404 or 405 refers to a frame that is gone.
  for (std::int64_t frame = 1; frame <= 6; ++frame) {
    fixtures::insert_frame(fixture(), {.id = frame});
  }
  const fixtures::ActivityEvidenceRow rows[] = {
      // Activity 1: the headline wins over an earlier capture.
      {.id = 1, .activity_id = 1, .subject_id = 1, .captured_at_ms = 10},
      {.id = 2, .activity_id = 1, .subject_id = 2, .captured_at_ms = 50, .is_headline = 1},
      // Activity 2: no headline; the earliest capture, NULL before any time.
      {.id = 3, .activity_id = 2, .subject_id = 3, .captured_at_ms = 10},
      {.id = 4, .activity_id = 2, .subject_id = 4},
      // Activity 3: equal rows fall back to the lowest evidence id.
      {.id = 6, .activity_id = 3, .subject_id = 5, .captured_at_ms = 10},
      {.id = 5, .activity_id = 3, .subject_id = 6, .captured_at_ms = 10},
      // Activity 4: its only frame was deleted; activity 5 has audio evidence only.
      {.id = 7, .activity_id = 4, .subject_id = 404, .is_headline = 1},
      {.id = 8, .activity_id = 5, .subject_type = "audio_segment", .subject_id = 1},
      // Activity 6: a deleted headline frame gives way to a live frame.
      {.id = 9, .activity_id = 6, .subject_id = 405, .is_headline = 1},
      {.id = 10, .activity_id = 6, .subject_id = 1, .captured_at_ms = 99},
  };
  for (const auto& row : rows) fixtures::insert_activity_evidence(fixture(), row);
  auto& store = open();
  // Activity 1 takes headline frame 2. Activity 2 takes frame 4, whose NULL capture sorts before
  // 10. Activity 3 takes frame 6 through evidence id 5. Activities 4 and 5 have no live frame and
  // 7 has no evidence, so all three are left out. Activity 6 skips the deleted frame 405 for frame
  // 1.
  const std::unordered_map<std::int64_t, std::int64_t> expected = {{1, 2}, {2, 4}, {3, 6}, {6, 1}};
  EXPECT_EQ(run(store.headline_frames_for_activities({1, 2, 3, 4, 5, 6, 7})), expected);
  const std::unordered_map<std::int64_t, std::int64_t> only_first = {{1, 2}};
  // Only the requested activities appear in the map.
  EXPECT_EQ(run(store.headline_frames_for_activities({1})), only_first);
}

TEST_F(UserContextStoreTest, NoActivityIdsRunNoHeadlineQuery) {
  // With the evidence table gone, any query fails, as the second call shows; the empty id list
  // still succeeds, so it returns before querying.
  fixture().exec("DROP TABLE user_context_activity_evidence");
  auto& store = open();
  EXPECT_TRUE(run(store.headline_frames_for_activities({})).empty());
  auto failed = try_run(store.headline_frames_for_activities({1}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppInfraError::Kind::Sql);
}

TEST_F(UserContextStoreTest, DerivationCoverageCountsTheRightRunsAndIsAbsentWithoutThem) {
  // With no runs yet, both coverage values are absent rather than zero.
  auto& empty_store = open();
  EXPECT_EQ(run(empty_store.oldest_derivation_window_start_ms()), std::nullopt);
  EXPECT_EQ(run(empty_store.covered_derivation_end_ms()), std::nullopt);

  const fixtures::DerivationRunRow runs[] = {
      {.window_start_ms = 500, .window_end_ms = 900, .kind = "activity", .status = "failed"},
      {.window_start_ms = 300, .window_end_ms = 950, .kind = "conclusion"},
      {.window_start_ms = 700, .window_end_ms = 800, .kind = "backfill"},
      {.window_start_ms = std::nullopt,
       .window_end_ms = 990,
       .kind = "activity",
       .status = "failed"},
      {.window_start_ms = 600, .window_end_ms = std::nullopt, .kind = "activity"},
  };
  // The runs are inserted after open(), and the same store then sees them.
  for (const auto& row : runs) fixtures::insert_derivation_run(fixture(), row);
  // Only activity runs count for the oldest start. It is 500 from the failed run; the NULL start,
  // the conclusion run at 300 and the backfill at 700 are ignored.
  EXPECT_EQ(run(empty_store.oldest_derivation_window_start_ms()), 500);
  // 950 can only come from the conclusion run, so the covered end reads a kind that the
  // oldest-start query skips, and the failed activity runs ending at 900 and 990 do not raise it.
  EXPECT_EQ(run(empty_store.covered_derivation_end_ms()), 950);
}

}  // namespace
}  // namespace zarvo
