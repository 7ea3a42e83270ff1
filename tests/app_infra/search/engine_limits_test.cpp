// Searches stopped by the engine's limits: a statement past its work budget, and the engine's
// memory ceiling reached. Each ends with its own error asking for a narrower request, and the same
// opened index answers the next search once the limits allow it.
#include "app_infra/db/engine_limits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app_infra/search/search_store.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo::search {
namespace {

constexpr int kDocuments = 30;

class EngineLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<fixtures::ScreenDocument> documents;
    for (int i = 1; i <= kDocuments; ++i) {
      documents.push_back(fixtures::screen_document(
          i, i, "quarterly budget prepared by press " + std::to_string(i)));
    }
    fixtures::insert_screen_documents(index_.fixture(), documents);
  }
  void TearDown() override { db::set_engine_limits(db::EngineLimits{}); }

  AppResult<SearchCaptureResponse> search(std::string query) {
    SearchCaptureRequest request;
    request.query = std::move(query);
    SearchStore store(index_.pools());
    return index_.run(store.search_capture(request, SearchOptions{}));
  }

  fixtures::OpenedIndex index_;
};

TEST_F(EngineLimitsTest, AStatementPastItsWorkBudgetEndsTheSearchWithTheWorkError) {
  db::EngineLimits limits;
  limits.statement_work = 2000;  // opens the index, but reads few pages of its full-text index
  limits.steps_between_work_checks = 1;
  db::set_engine_limits(limits);
  index_.open();
  const auto stopped = search("budget pr*");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), AppInfraError::Kind::RequestNeedsTooMuchWork);
  EXPECT_EQ(stopped.error().message(),
            "the request needs more work than allowed; narrow the query or its filters");
}

TEST_F(EngineLimitsTest, TheMemoryCeilingEndsTheSearchWithTheMemoryErrorAndLeavesThePoolsWhole) {
  index_.open();
  ASSERT_TRUE(search("budget"));  // every connection the search takes is open
  db::EngineLimits limits;
  limits.engine_memory = sqlite3_memory_used();  // no more than the engine holds now
  db::set_engine_limits(limits);
  const auto stopped = search("budget pr*");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), AppInfraError::Kind::RequestNeedsTooMuchMemory);
  EXPECT_EQ(stopped.error().message(),
            "the request needs more memory than allowed; narrow the query or its filters");

  db::set_engine_limits(db::EngineLimits{});
  const auto answered = search("budget pr*");
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->frames.size(), 5u);
}

}  // namespace
}  // namespace zarvo::search
