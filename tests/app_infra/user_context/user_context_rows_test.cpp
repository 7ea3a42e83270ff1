// The user-context row readers on rows built in memory: which column the corrected flags select,
// how unknown texts read, and which columns may be missing.
#include "app_infra/user_context/user_context_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarvo {
namespace {

using sql::Null;
using sql::Value;

// Column names go into one shared list in cell order, and values into a parallel list.
sql::Row make_row(std::vector<std::pair<std::string, Value>> cells) {
  auto columns = std::make_shared<std::vector<std::string>>();
  std::vector<Value> values;
  for (auto& [name, value] : cells) {
    columns->push_back(name);
    values.push_back(std::move(value));
  }
  return sql::Row(std::move(columns), std::move(values));
}

Value text(const char* value) { return Value(std::string(value)); }
Value integer(std::int64_t value) { return Value(value); }

// Fixed id, title, summary and timestamps around the six category and focus cells the tests vary;
// the corrected flags are integers.
sql::Row activity_row(Value category, std::int64_t category_corrected, Value corrected_category,
                      Value focus, std::int64_t focus_corrected, Value corrected_focus) {
  return make_row({{"id", integer(7)},
                   {"title", text("Planning")},
                   {"summary", text("Roadmap")},
                   {"category", std::move(category)},
                   {"focus", std::move(focus)},
                   {"corrected_category", std::move(corrected_category)},
                   {"category_corrected", integer(category_corrected)},
                   {"corrected_focus", std::move(corrected_focus)},
                   {"focus_corrected", integer(focus_corrected)},
                   {"started_at_ms", integer(1000)},
                   {"ended_at_ms", integer(2000)},
                   {"created_at_ms", integer(2500)}});
}

// Any nonzero flag, 2 included, selects the corrected column even when it is null. Stored texts
// match only in exact lowercase, and unknown text or null reads as no category.
TEST(MapActivity, TheCorrectedFlagsChooseTheColumnEvenWhenItIsNull) {
  struct Case {
    const char* name;
    Value category;
    std::int64_t category_corrected;
    Value corrected_category;
    std::optional<ActivityCategory> expected;
  };
  const Case cases[] = {
      {"corrected", text("research"), 1, text("learning"), ActivityCategory::Learning},
      {"corrected to null", text("research"), 1, Value(Null{}), std::nullopt},
      {"not corrected", text("research"), 0, text("learning"), ActivityCategory::Research},
      {"flag 2 counts as set", text("research"), 2, text("personal"), ActivityCategory::Personal},
      {"case matters", text("Research"), 0, Value(Null{}), std::nullopt},
      {"unknown text", text("gaming"), 0, Value(Null{}), std::nullopt},
      {"null", Value(Null{}), 0, text("learning"), std::nullopt},
      {"last value", text("entertainment"), 0, Value(Null{}), ActivityCategory::Entertainment},
  };
  for (const auto& c : cases) {
    // Focus cells are null with flag 0 here, so only the category pair affects the result.
    auto activity = map_activity(activity_row(
        c.category, c.category_corrected, c.corrected_category, Value(Null{}), 0, Value(Null{})));
    ASSERT_TRUE(activity) << c.name << ": " << activity.error().message();
    EXPECT_EQ(activity->category, c.expected) << c.name;
  }
}

// Focus follows the same rule: flag 1 with a null corrected value gives nullopt even though "deep"
// is stored, and "Deep" or "focused" read as nothing.
TEST(MapActivity, FocusReadsOnlyTheThreeExactTexts) {
  struct Case {
    Value focus;
    std::int64_t focus_corrected;
    Value corrected_focus;
    std::optional<FocusLevel> expected;
  };
  const Case cases[] = {
      {text("deep"), 0, Value(Null{}), FocusLevel::Deep},
      {text("Deep"), 0, Value(Null{}), std::nullopt},
      {text("distracted"), 0, text("mixed"), FocusLevel::Distracted},
      {text("distracted"), 1, text("mixed"), FocusLevel::Mixed},
      {text("deep"), 1, Value(Null{}), std::nullopt},
      {text("focused"), 0, Value(Null{}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto activity = map_activity(activity_row(Value(Null{}), 0, Value(Null{}), c.focus,
                                              c.focus_corrected, c.corrected_focus));
    ASSERT_TRUE(activity) << activity.error().message();
    EXPECT_EQ(activity->focus, c.expected);
  }
  // A row with every optional cell null still maps. The fixed columns copy through, and evidence
  // starts empty.
  auto activity =
      map_activity(activity_row(Value(Null{}), 0, Value(Null{}), Value(Null{}), 0, Value(Null{})));
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->id, 7);
  EXPECT_EQ(activity->title, "Planning");
  EXPECT_EQ(activity->started_at_ms, 1000);
  EXPECT_EQ(activity->ended_at_ms, 2000);
  EXPECT_EQ(activity->created_at_ms, 2500);
  EXPECT_TRUE(activity->evidence.empty());
}

// The first row has a null title. The second has title and summary but lacks the later required
// columns. Both must fail with a Sql error rather than a default value.
TEST(MapActivity, ARequiredColumnThatIsNullOrMissingIsASqlError) {
  const sql::Row rows[] = {
      make_row({{"id", integer(1)}, {"title", Value(Null{})}}),
      make_row({{"id", integer(1)}, {"title", text("t")}, {"summary", text("s")}}),
  };
  for (const sql::Row& row : rows) {
    auto failed = map_activity(row);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppInfraError::Kind::Sql) << failed.error().message();
  }
}

// Confidence is stored as integer 1 and pinned as 5, which the tests read as 1.0 and true.
std::vector<std::pair<std::string, Value>> conclusion_cells(const char* status) {
  return {{"id", integer(3)},
          {"subject", text("work")},
          {"statement", text("Ships on Fridays")},
          {"confidence", integer(1)},
          {"status", text(status)},
          {"pinned", integer(5)},
          {"formed_at_ms", integer(10)},
          {"last_supported_at_ms", integer(20)},
          {"updated_at_ms", integer(30)}};
}

// Status matching is exact and case-sensitive. "archived" and "Faded" both fall back to Visible
// rather than failing.
TEST(MapConclusion, UnknownStatusesReadAsVisible) {
  struct Case {
    const char* stored;
    ConclusionStatus expected;
  };
  const Case cases[] = {
      {"visible", ConclusionStatus::Visible},     {"faded", ConclusionStatus::Faded},
      {"dismissed", ConclusionStatus::Dismissed}, {"superseded", ConclusionStatus::Superseded},
      {"archived", ConclusionStatus::Visible},    {"Faded", ConclusionStatus::Visible}};
  for (const auto& c : cases) {
    auto conclusion = map_conclusion(make_row(conclusion_cells(c.stored)));
    ASSERT_TRUE(conclusion) << conclusion.error().message();
    EXPECT_EQ(conclusion->status, c.expected) << c.stored;
    EXPECT_TRUE(conclusion->pinned);
    EXPECT_EQ(conclusion->confidence, 1.0);  // an integer widens to a float
  }
}

// Replaced columns are optional: missing, null or of the wrong type, they all read as absent, and
// the row still maps.
TEST(MapConclusion, ReplacedColumnsAreReadWhenPresentAndOtherwiseAbsentNeverAnError) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> extra;
    std::optional<std::string> statement;
    std::optional<std::int64_t> at_ms;
  };
  const Case cases[] = {
      {"missing", {}, std::nullopt, std::nullopt},
      {"present",
       {{"replaced_statement", text("Shipped on Mondays")}, {"replaced_at_ms", integer(9)}},
       "Shipped on Mondays",
       9},
      {"null",
       {{"replaced_statement", Value(Null{})}, {"replaced_at_ms", Value(Null{})}},
       std::nullopt,
       std::nullopt},
      {"unreadable",
       {{"replaced_statement", integer(4)}, {"replaced_at_ms", text("soon")}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto cells = conclusion_cells("visible");
    cells.insert(cells.end(), c.extra.begin(), c.extra.end());
    auto conclusion = map_conclusion(make_row(std::move(cells)));
    ASSERT_TRUE(conclusion) << c.name << ": " << conclusion.error().message();
    EXPECT_EQ(conclusion->replaced_statement, c.statement) << c.name;
    EXPECT_EQ(conclusion->replaced_at_ms, c.at_ms) << c.name;
  }
  // cells[1] is the subject cell in conclusion_cells order; making it null must fail the mapping.
  auto cells = conclusion_cells("visible");
  cells[1].second = Value(Null{});  // subject is required
  EXPECT_FALSE(map_conclusion(make_row(std::move(cells))));
}

// Only the exact text "contradict" reads as Contradicting. Every other stance, "contradicts" and
// "Contradict" included, reads as Supporting. A null activity title reads as an empty optional.
TEST(MapConclusionEvidence, OnlyContradictReadsAsContradicting) {
  struct Case {
    const char* stance;
    EvidenceStance expected;
  };
  const Case cases[] = {{"contradict", EvidenceStance::Contradicting},
                        {"contradicts", EvidenceStance::Supporting},
                        {"Contradict", EvidenceStance::Supporting},
                        {"support", EvidenceStance::Supporting}};
  for (const auto& c : cases) {
    auto evidence = map_conclusion_evidence(make_row({{"activity_id", integer(4)},
                                                      {"stance", text(c.stance)},
                                                      {"activity_title", Value(Null{})},
                                                      {"activity_started_at_ms", Value(Null{})}}));
    ASSERT_TRUE(evidence) << evidence.error().message();
    EXPECT_EQ(evidence->stance, c.expected) << c.stance;
    EXPECT_EQ(evidence->activity_id, 4);
    EXPECT_FALSE(evidence->activity_title);
  }
}

}  // namespace
}  // namespace zarvo
