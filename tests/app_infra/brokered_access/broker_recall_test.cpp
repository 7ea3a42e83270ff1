// Recall on a fixture capture index with user-context rows: ranking by lexical relevance, the
// limits, the bounds (which are never clamped and are ignored when they do not parse), and the
// guardrail, which keeps sensitive records out of the candidates before anything is scored.
#include "app_infra/brokered_access/broker_recall.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/user_context_infra.h"

namespace zarvo {
namespace {

using fixtures::activity_row;
using Texts = std::vector<std::string>;

// The current time of every recall context built here; the last RecallBound cases are also
// measured from it.
constexpr std::int64_t kNow = 1775822400000;  // 2026-04-10T12:00:00Z

// Rows are written straight into the fixture database, then open() builds the app over it. recall
// dereferences opened_, so open() must come before any recall.
class BrokerRecallTest : public ::testing::Test {
 protected:
  void insert_activity(std::int64_t id, std::string title, std::string summary,
                       std::optional<std::string> category, std::int64_t start_ms) {
    // Each activity lasts 500 ms. The category is set afterwards because activity_row takes none.
    auto row = activity_row(id, std::move(title), std::move(summary), start_ms, start_ms + 500);
    row.category = std::move(category);
    fixtures::insert_activity(infra_.fixture(), row);
  }

  void insert_sample_context() {
    // Conclusions without a subject take the fixture's default, which the AnswersCarry test shows
    // as "work". Conclusion 4 is the one the "church" case expects never to see, and 5 is faded;
    // neither appears even without a query.
    const fixtures::ConclusionRow conclusions[] = {
        {.id = 1, .statement = "Prefers TypeScript for frontend work", .confidence = 0.9},
        {.id = 2,
         .subject = "habits",
         .statement = "Reviews budget spreadsheets on Mondays",
         .confidence = 0.7},
        {.id = 3,
         .subject = "habits",
         .statement = "Plans the quarterly budget in March",
         .confidence = 0.6},
        {.id = 4,
         .subject = "beliefs",
         .statement = "Attends church on Sundays",
         .confidence = 0.95},
        {.id = 5,
         .subject = "habits",
         .statement = "Works on the budget late",
         .confidence = 1.0,
         .status = "faded"},
        {.id = 6, .statement = "Writes Rust services", .confidence = 0.5},
    };
    for (const auto& row : conclusions) fixtures::insert_conclusion(infra_.fixture(), row);
    insert_activity(1, "Budget review", "Quarterly budget spreadsheet", "research", 1000);
    insert_activity(2, "Fixing a race condition", "budget service crash", "creating", 2000);
    insert_activity(3, "Sunday brunch", "Weekend plans with friends", "personal", 3000);
    insert_activity(4, "Team standup", "Discussed hiring plans", "meetings", 4000);
    insert_activity(5, "Budget planning", "Next year budget", "organizing", 5000);
    insert_activity(6, "Reading papers", "Literature on compilers", "research", 6000);
  }

  // Replaces the context's grants and returns the whole result, so a refusal or an error can be
  // checked.
  AppResult<BrokeredCaptureResponse> recall(BrokerRecallContextRequest request,
                                            std::vector<BrokerGrant> grants) {
    BrokerOperationContext context = infra_.context(BrokerGrantScope::RecentDays{1}, kNow);
    context.grants = std::move(grants);
    return infra_.run(broker_recall_context(std::move(context), *opened_, std::move(request)));
  }

  // Keeps the context's own grants and unwraps the recall answer. On an error or another variant
  // it records a failure and returns an empty answer, so the table loop goes on.
  BrokerRecallContextResponse recall(BrokerRecallContextRequest request) {
    auto answer = infra_.run(broker_recall_context(
        infra_.context(BrokerGrantScope::RecentDays{1}, kNow), *opened_, std::move(request)));
    if (!answer) {
      ADD_FAILURE() << answer.error().message();
      return {};
    }
    const auto* recalled = std::get_if<BrokerRecallContextResponse>(&answer->value);
    if (recalled == nullptr) {
      ADD_FAILURE() << "not a recall answer";
      return {};
    }
    return *recalled;
  }

  void open() { opened_ = &infra_.open(); }

  // Project the answers to their texts in the order returned, so the tests compare ranking as well
  // as content.
  static Texts statements(const BrokerRecallContextResponse& answer) {
    Texts out;
    for (const auto& conclusion : answer.conclusions) out.push_back(conclusion.statement);
    return out;
  }
  static Texts titles(const BrokerRecallContextResponse& answer) {
    Texts out;
    for (const auto& activity : answer.activities) out.push_back(activity.title);
    return out;
  }

  testing::UserContextInfra infra_;
  const AppInfra* opened_ = nullptr;
};

TEST_F(BrokerRecallTest, RanksDropsAndBoundsAsTheRequestAsks) {
  insert_sample_context();
  open();
  const std::string typescript = "Prefers TypeScript for frontend work";
  const std::string reviews = "Reviews budget spreadsheets on Mondays";
  const std::string plans = "Plans the quarterly budget in March";
  const std::string rust = "Writes Rust services";
  struct Case {
    const char* name;
    BrokerRecallContextRequest request;
    Texts conclusions;
    Texts activities;
  };
  // In "quarterly budget", "quarterly" is in fewer records than "budget", so "Budget review"
  // (start 1000) beats the newer "Budget planning". "run" sits inside "brunch": the store finds
  // "Sunday brunch", but a token inside a word scores nothing, so that activity is dropped. The
  // "from" bound at 3000 ms keeps the activity starting exactly at 3000, while the "to" bound at
  // 5000 ms drops the one starting at 5000. Under a bound, conclusions stop at 3 even though the
  // limit is 20.
  const Case cases[] = {
      {"no query, no bounds: by confidence and newest first, without sensitive or faded ones",
       {},
       {typescript, reviews, plans, rust},
       {"Reading papers", "Budget planning", "Team standup", "Sunday brunch", "Budget review"}},
      {"rare tokens outrank newer matches",
       {.query = "quarterly budget"},
       {plans, reviews},
       {"Budget review", "Budget planning"}},
      {"the category name raises a match the store found by its title",
       {.query = "budget research"},
       {reviews, plans},
       {"Budget review", "Budget planning"}},
      {"equal scores tie-break by confidence and start; faded never appears",
       {.query = "late budget"},
       {reviews, plans},
       {"Budget planning", "Budget review"}},
      {"a token inside a longer word scores nothing", {.query = "run"}, {}, {}},
      {"the store does not search the category", {.query = "research"}, {}, {}},
      {"a sensitive conclusion is never returned", {.query = "church"}, {}, {}},
      {"a bound with no query: no conclusions, bounded activities newest first",
       {.from = "1970-01-01T00:00:03Z"},
       {},
       {"Reading papers", "Budget planning", "Team standup", "Sunday brunch"}},
      {"until excludes activities starting at it",
       {.query = "budget", .to = "1970-01-01T00:00:05Z"},
       {reviews, plans},
       {"Budget review"}},
      {"at most 3 conclusions under a bound",
       {.query = "habits work", .from = "1970-01-01T00:00:00Z", .limit = 20},
       {typescript, reviews, plans},
       {}},
      {"a bound that does not parse is ignored",
       {.from = "yesterday"},
       {typescript, reviews, plans, rust},
       {"Reading papers", "Budget planning", "Team standup", "Sunday brunch", "Budget review"}},
      {"a blank bound is ignored",
       {.query = "", .from = "  ", .to = ""},
       {typescript, reviews, plans, rust},
       {"Reading papers", "Budget planning", "Team standup", "Sunday brunch", "Budget review"}},
      {"limit 0 is raised to 1", {.limit = 0}, {typescript}, {"Reading papers"}},
      {"limit 2", {.limit = 2}, {typescript, reviews}, {"Reading papers", "Budget planning"}},
  };
  for (const auto& c : cases) {
    // Every case reads the same store, so the cases differ only in the request.
    const auto answer = recall(c.request);
    EXPECT_EQ(statements(answer), c.conclusions) << c.name;
    EXPECT_EQ(titles(answer), c.activities) << c.name;
  }
}

// A conclusion keeps its subject, status name and confidence, and activity times come out as UTC
// text.
TEST_F(BrokerRecallTest, AnswersCarryNamesAndUtcTimes) {
  auto row = activity_row(1, "Budget review", "Quarterly", 1500, 61'000);
  row.category = "research";
  row.focus = "deep";
  fixtures::insert_activity(infra_.fixture(), row);
  fixtures::insert_activity(infra_.fixture(), activity_row(2, "Plain", "", -5, 0));
  fixtures::insert_conclusion(infra_.fixture(),
                              {.id = 1, .statement = "Reviews budgets", .confidence = 0.25});
  open();
  // With no query and no bounds, "Budget review" comes first because it starts later.
  const auto answer = recall({});
  const std::vector<BrokerRecalledConclusion> conclusions = {
      {"work", "Reviews budgets", "visible", 0.25}};
  // A start of 1500 ms is written ":01.5Z" with its trailing zeros cut, and an end of 61000 ms as
  // one minute and one second. The start of -5 ms is written as the epoch itself, so a time before
  // the epoch comes out as zero.
  const std::vector<BrokerRecalledActivity> activities = {
      {"Budget review", "Quarterly", "research", "deep", "1970-01-01T00:00:01.5Z",
       "1970-01-01T00:01:01Z"},
      {"Plain", "", std::nullopt, std::nullopt, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"}};
  EXPECT_EQ(answer.conclusions, conclusions);
  EXPECT_EQ(answer.activities, activities);
}

// The same caps hold on the ranked activity path, which a query drives, and on the unranked
// conclusion path.
TEST_F(BrokerRecallTest, ALimitOf50ReturnsAtMost20) {
  std::vector<fixtures::ActivityRow> rows;
  for (std::int64_t id = 1; id <= 25; ++id) {
    rows.push_back(activity_row(id, "Coding session", "", id * 1000, id * 1000 + 1));
    fixtures::insert_conclusion(infra_.fixture(), {.id = id, .statement = "Codes a lot"});
  }
  fixtures::insert_activities(infra_.fixture(), rows);
  open();
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t count;
  };
  // Each pair is the requested limit and the expected count: 50 is cut to 20, no limit gives 8,
  // and 0 is raised to 1.
  const Case cases[] = {{50, 20}, {std::nullopt, 8}, {20, 20}, {19, 19}, {0, 1}};
  for (const auto& c : cases) {
    const auto answer = recall({.query = "coding", .limit = c.limit});
    EXPECT_EQ(answer.activities.size(), c.count);
    const auto unranked = recall({.limit = c.limit});
    EXPECT_EQ(unranked.conclusions.size(), c.count);
  }
}

TEST_F(BrokerRecallTest, OnlyThe200NewestMatchesAreRanked) {
  std::vector<fixtures::ActivityRow> rows;
  // The oldest holds both query words, and would outrank every other.
  rows.push_back(activity_row(1, "Deploy rollback", "", 1000, 1001));
  for (std::int64_t id = 2; id <= 201; ++id) {
    rows.push_back(activity_row(id, "Deploy", "", id * 1000, id * 1000 + 1));
  }
  fixtures::insert_activities(infra_.fixture(), rows);
  open();
  // 201 rows match "deploy", but only the newest 200 are scored. Row 1, the only one with
  // "rollback", therefore never becomes a candidate.
  const auto answer = recall({.query = "deploy rollback", .limit = 20});
  ASSERT_EQ(answer.activities.size(), 20u);
  for (const auto& activity : answer.activities) EXPECT_EQ(activity.title, "Deploy");
  // Results are newest first: row 201 starts at 201000 ms, which is 3 minutes 21 seconds after the
  // epoch.
  EXPECT_EQ(answer.activities.front().started_at, "1970-01-01T00:03:21Z");
}

TEST_F(BrokerRecallTest, NoGrantIsRefusedAndAFailingQueryFails) {
  // With the evidence table gone, reading conclusions fails.
  infra_.fixture().exec("DROP TABLE user_context_conclusion_evidence");
  fixtures::insert_conclusion(infra_.fixture(), {.id = 1, .statement = "x"});
  open();
  // Without grants, the refusal is returned instead of the SQL error, as a successful result.
  auto refused = recall({}, {});
  ASSERT_TRUE(refused);
  ASSERT_NE(refused->refusal(), nullptr);
  EXPECT_EQ(*refused->refusal(), BrokerErrorResponse::authorization_required());
  // With a grant, the failing query surfaces as a Sql error rather than as an empty answer.
  auto failed = recall({}, {BrokerGrant{.id = "g1"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppInfraError::Kind::Sql);
}

// Only id, title, summary and start are set; every other field keeps its default.
Activity activity(std::int64_t id, std::string title, std::string summary, std::int64_t start) {
  return Activity{
      .id = id, .title = std::move(title), .summary = std::move(summary), .started_at_ms = start};
}

// Every conclusion built here has the subject "work".
Conclusion conclusion(std::string statement, double confidence,
                      ConclusionStatus status = ConclusionStatus::Visible) {
  return Conclusion{.subject = "work",
                    .statement = std::move(statement),
                    .confidence = confidence,
                    .status = status};
}

TEST(SelectRelevantActivities, SensitiveActivitiesCountNeitherAsCandidatesNorInFrequencies) {
  // Counting the sensitive one would make "alpha" common and put "beta" first.
  const std::vector<Activity> activities = {
      activity(1, "alpha notes", "", 300),
      activity(2, "beta notes", "", 200),
      activity(3, "alpha therapy", "", 100),
  };
  // Activity 3 is the one the selector drops as sensitive. The two left hold one token each, so
  // their scores are equal and they keep their store order.
  const auto selected = select_relevant_activities(activities, {"alpha", "beta"}, 20);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].title, "alpha notes");
  EXPECT_EQ(selected[1].title, "beta notes");
}

// Matching records come newest first by start, and records with the same start keep their input
// order: "second" stays before "first" even though its id is larger. With a token, "older" does
// not match and is left out.
TEST(SelectRelevantActivities, TiesKeepTheStoreOrder) {
  const std::vector<Activity> activities = {
      activity(2, "second", "deploy", 100), activity(1, "first", "deploy", 100),
      activity(3, "newer", "deploy", 200), activity(4, "older", "unrelated", 50)};
  struct Case {
    std::vector<std::string> tokens;
    Texts titles;
  };
  const Case cases[] = {{{"deploy"}, {"newer", "second", "first"}},
                        {{}, {"newer", "second", "first", "older"}}};
  for (const auto& c : cases) {
    Texts titles;
    for (const auto& selected : select_relevant_activities(activities, c.tokens, 20)) {
      titles.push_back(selected.title);
    }
    EXPECT_EQ(titles, c.titles);
  }
}

// Faded conclusions are dropped even when they match. Matches rank by confidence, 0.7 before the
// two at 0.5, which keep their input order. Without tokens, all visible ones come back by
// confidence, but only when there are no bounds. The last case keeps only the top match under a
// limit of 1.
TEST(SelectRelevantConclusions, KeepsVisibleOnesAndTiesInStoreOrder) {
  const std::vector<Conclusion> conclusions = {
      conclusion("deploys on Fridays", 0.5), conclusion("deploys at night", 0.5),
      conclusion("deploys often", 0.9, ConclusionStatus::Faded),
      conclusion("deploys carefully", 0.7), conclusion("reads a lot", 0.8)};
  struct Case {
    std::vector<std::string> tokens;
    bool no_bounds;
    std::size_t limit;
    Texts statements;
  };
  const Case cases[] = {
      {{"deploy"}, true, 20, {"deploys carefully", "deploys on Fridays", "deploys at night"}},
      {{},
       true,
       20,
       {"reads a lot", "deploys carefully", "deploys on Fridays", "deploys at night"}},
      {{}, false, 20, {}},
      {{"deploy"}, false, 1, {"deploys carefully"}},
  };
  for (const auto& c : cases) {
    Texts statements;
    for (const auto& selected :
         select_relevant_conclusions(conclusions, c.tokens, c.limit, c.no_bounds)) {
      statements.push_back(selected.statement);
    }
    EXPECT_EQ(statements, c.statements);
  }
}

// Unlike unix_ms_of_timestamp, times before the epoch stay negative here, and sub-millisecond
// digits are cut toward zero. For example, 1.5004 s before the epoch gives -1500, and 0.0005 s
// before it gives 0. A date alone, unparsable text or text that is blank after trimming gives
// nullopt instead of an error. The +02:00 case names kNow plus 1.9 ms, hence kNow + 1.
TEST(RecallBound, ParsesTrimmedRfc3339CuttingSubMillisecondsTowardZero) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> unix_ms;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\xC2\xA0", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-04-10", std::nullopt},
      {"2026-04-10T12:00:00Z", kNow},
      {" 2026-04-10T14:00:00.0019+02:00\n", kNow + 1},
      {"1969-12-31T23:59:58.4996Z", -1500},
      {"1969-12-31T23:59:59.9995Z", 0},
      {"1969-12-31T23:59:59Z", -1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recall_bound_to_unix_ms(c.text), c.unix_ms) << c.text.value_or("(absent)");
  }
}

}  // namespace
}  // namespace zarvo
