// Searches stopped by the engine's limits: a request past its work budget, a request past its own
// memory ceiling while others run beside it, and the process's memory ceiling reached. Each ends
// with its own error asking for a narrower request, and the same opened index answers the next
// search once the limits allow it.
#include "app_infra/db/engine_limits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_infra/search/search_store.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"

namespace zarvo::search {
namespace {

constexpr int kDocuments = 30;

// `pr*` written `count` times.
std::string bench_like_prefixes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? " pr*" : "pr*");
  return out;
}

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

TEST_F(EngineLimitsTest, ARequestPastItsWorkBudgetEndsTheSearchWithTheWorkError) {
  db::EngineLimits limits;
  limits.request_work = 20'000;  // opens the index, but reads few pages of its full-text index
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

// One search of its own opened index, as a brokered request runs it; `memory_peak` is the most
// engine memory the request held.
struct RequestOutcome {
  std::optional<AppResult<SearchCaptureResponse>> answer;
  std::int64_t memory_peak = 0;
};

RequestOutcome search_as_a_request(const fixtures::CaptureIndexFixture& fixture, std::string query,
                                   std::latch* start = nullptr) {
  testing::IoRunner runner;
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = fixture.key_dir();
  auto db = runner.run(Database::initialize_brokered_reader(fixture.save_dir(), settings));
  if (!db) throw std::runtime_error("open failed: " + db.error().message());
  if (start != nullptr) start->arrive_and_wait();
  SearchCaptureRequest request;
  request.query = std::move(query);
  SearchStore store(StorePools::from(*db));
  RequestOutcome outcome;
  outcome.answer = runner.run(store.search_capture(request, SearchOptions{}));
  outcome.memory_peak = db->budget->memory().peak();
  return outcome;
}

// Many prefixes over many distinct words make the engine merge large lists in memory; a rare word
// takes little. With a ceiling per request between the two, the costly searches running at once
// fail with the memory error, and every ordinary search beside them is answered, however their
// statements interleave.
TEST(RequestMemoryCeiling, CostlySearchesFailAloneWhileOrdinaryOnesBesideThemAreAnswered) {
  fixtures::OpenedIndex index;
  std::vector<fixtures::ScreenDocument> documents;
  for (int i = 1; i <= 1200; ++i) {
    std::string text = "quarterly report item" + std::to_string(i);
    for (int w = 0; w < 40; ++w) text += " pr" + std::to_string(i * 40 + w) + "x";
    documents.push_back(fixtures::screen_document(i, i, text));
  }
  fixtures::insert_screen_documents(index.fixture(), documents);
  index.open();
  const std::string costly = bench_like_prefixes(32);
  const std::string ordinary = "item7";
  const std::int64_t ordinary_alone = search_as_a_request(index.fixture(), ordinary).memory_peak;
  // The costly search needs more than four times what the ordinary one took: alone, it is
  // stopped by a ceiling of that much (which spares running it to its end).
  db::EngineLimits limits;
  limits.request_memory = 4 * ordinary_alone;
  db::set_engine_limits(limits);
  const auto costly_alone = search_as_a_request(index.fixture(), costly);
  ASSERT_FALSE(*costly_alone.answer) << "the fixture no longer separates the two";
  ASSERT_EQ(costly_alone.answer->error().kind(), AppInfraError::Kind::RequestNeedsTooMuchMemory);

  limits.request_memory = 2 * ordinary_alone;
  db::set_engine_limits(limits);
  constexpr int kRequests = 8;
  std::vector<RequestOutcome> outcomes(kRequests);
  std::latch start(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      outcomes[i] = search_as_a_request(index.fixture(), i % 2 == 0 ? costly : ordinary, &start);
    });
  }
  for (auto& t : threads) t.join();
  db::set_engine_limits(db::EngineLimits{});
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    const auto& answer = *outcomes[i].answer;
    if (i % 2 == 0) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message(),
                "the request needs more memory than allowed; narrow the query or its filters");
    } else {
      ASSERT_TRUE(answer) << answer.error().message();
      EXPECT_EQ(answer->frames.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace zarvo::search
