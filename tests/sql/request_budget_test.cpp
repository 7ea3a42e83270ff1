// One request's budget over all its statements: work and processor time added up across the
// request's connections, and the engine memory it holds counted in its own account, so that a
// request past its ceiling fails alone while others run beside it.
#include "sql/request_budget.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sql/connection.h"
#include "support/temp_dir.h"

namespace zarvo::sql {
namespace {

std::unique_ptr<Connection> open_connection(const testing::TempDir& dir,
                                            std::shared_ptr<RequestBudget> budget) {
  ConnectOptions options{.path = (dir / "b.db").string(), .create_if_missing = true};
  options.budget = std::move(budget);
  auto conn = Connection::open(options);
  if (!conn) throw std::runtime_error(conn.error().to_string());
  return std::move(*conn);
}

std::shared_ptr<RequestBudget> budget_of(RequestLimits limits) {
  return std::make_shared<RequestBudget>(limits);
}

Query counting_to(int n) {
  return Query(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
             "SELECT count(*) AS n FROM n")
      .bind(std::int64_t{n});
}

// A statement is stopped once its request's work passes the budget, whether the work is in steps
// of the engine or in pages read (a long text read whole takes one step but many pages); once the
// budget is renewed the same connection answers again.
TEST(RequestBudget, AStatementPastItsRequestsWorkStopsWithItsOwnError) {
  testing::TempDir dir;
  ASSERT_TRUE(open_connection(dir, nullptr)
                  ->execute_batch(
                      "CREATE TABLE long_texts(v TEXT);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "600) INSERT INTO long_texts SELECT printf('%.*c', 40000, 'x') FROM n;"));
  struct Case {
    const char* what;
    const char* sql;
    bool stops;
  };
  const Case cases[] = {
      {"many steps",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
       "SELECT count(*) FROM n",
       true},
      {"few steps, many pages", "SELECT count(*) FROM long_texts WHERE v LIKE '%y%'", true},
      {"within the budget",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
       "SELECT count(*) FROM n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto budget = budget_of({.work = 500'000});
    const auto conn = open_connection(dir, budget);
    const auto row = conn->fetch_one(Query(c.sql));
    if (!c.stops) {
      EXPECT_TRUE(row) << row.error().to_string();
      continue;
    }
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().kind, SqlErrorKind::WorkBudgetSpent);
    EXPECT_EQ(row.error().to_string(),
              "statement stopped: its request needs more work than it is allowed");
    budget->renew();
    const auto after = conn->fetch_one(Query("SELECT count(*) AS n FROM long_texts"));
    ASSERT_TRUE(after) << after.error().to_string();
    EXPECT_EQ(*after->get<std::int64_t>("n"), 600);
  }
}

// Statements that each stay well under the figure are stopped once, together, they pass it: the
// work of every statement on every connection of the request counts against one budget.
TEST(RequestBudget, StatementsEachWithinTheFigureAreStoppedOnceTogetherTheyPassIt) {
  testing::TempDir dir;
  const auto measuring = budget_of({});
  ASSERT_TRUE(open_connection(dir, measuring)->fetch_one(counting_to(50'000)));
  const std::uint64_t one = measuring->work_spent();
  ASSERT_GT(one, 10'000u);

  const auto budget = budget_of({.work = one * 7 / 2});
  const auto first = open_connection(dir, budget);
  const auto second = open_connection(dir, budget);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    auto row = (run % 2 == 1 ? first : second)->fetch_one(counting_to(50'000));
    ASSERT_TRUE(row) << row.error().to_string();
  }
  const auto fourth = second->fetch_one(counting_to(50'000));
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().kind, SqlErrorKind::WorkBudgetSpent);
  // Spent for the whole request: the other connection's next statement stops at its first check.
  const auto fifth = first->fetch_one(counting_to(5'000));
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().kind, SqlErrorKind::WorkBudgetSpent);
}

// A statement's pages and work count whole when another statement runs inside its row loop on the
// same connection (a lookup for each row, as the keyword ordering pass does): the outer statement
// reads every long text, and the lookups only add to that.
TEST(RequestBudget, AStatementRunInsideAnothersRowLoopLeavesBothCountedWhole) {
  testing::TempDir dir;
  ASSERT_TRUE(open_connection(dir, nullptr)
                  ->execute_batch(
                      "CREATE TABLE texts(id INTEGER PRIMARY KEY, v TEXT);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "300) INSERT INTO texts SELECT i, printf('%.*c', 20000, 'x') FROM n;"));
  struct Spent {
    std::uint64_t pages = 0;
    std::uint64_t work = 0;
  };
  const auto run = [&dir](bool lookup_per_row) {
    const auto budget = budget_of({});
    const auto conn = open_connection(dir, budget);
    budget->renew();  // forgets what opening took
    auto outer = conn->prepare(Query("SELECT id FROM texts WHERE v NOT LIKE '%y%' ORDER BY id"));
    EXPECT_TRUE(outer) << outer.error().to_string();
    int rows = 0;
    for (;;) {
      auto row = outer->next();
      EXPECT_TRUE(row) << row.error().to_string();
      if (!row || !*row) break;
      ++rows;
      if (!lookup_per_row) continue;
      const auto id = (*row)->get<std::int64_t>("id");
      const auto found = conn->fetch_one(Query("SELECT id FROM texts WHERE id = ?1").bind(*id));
      EXPECT_TRUE(found) << found.error().to_string();
    }
    EXPECT_EQ(rows, 300);
    return Spent{budget->pages_spent(), budget->work_spent()};
  };
  const Spent alone = run(false);
  ASSERT_GT(alone.pages, 1000u);  // 300 texts of 20 KB, in pages of 4 KB
  const Spent nested = run(true);
  EXPECT_GE(nested.pages, alone.pages + 300) << "alone: " << alone.pages;
  EXPECT_GE(nested.work, alone.work + 300 * kWorkPerPage) << "alone: " << alone.work;
}

// Once the request's budget is spent, no further statement starts and no further step runs, however
// short: a step may hold all its cost where no check sees it (one function call here, 100 MB). The
// refused statement leaves no trace in the request's memory.
TEST(RequestBudget, ASpentBudgetRefusesTheNextStatementAndTheNextStepBeforeTheyRun) {
  testing::TempDir dir;
  const Query costly_step("SELECT length(hex(zeroblob(50000000))) AS n");
  enum class Road { Prepare, Step, Batch };
  struct Case {
    const char* what;
    Road road;
  };
  const Case cases[] = {
      {"a statement prepared after", Road::Prepare},
      {"a statement prepared before, stepped after", Road::Step},
      {"a batch", Road::Batch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto budget = budget_of({.work = 10'000});
    const auto conn = open_connection(dir, budget);
    std::optional<SqlResult<Statement>> prepared;
    if (c.road == Road::Step) {
      prepared.emplace(conn->prepare(costly_step));
      ASSERT_TRUE(*prepared) << (*prepared).error().to_string();
    }
    const auto spending = conn->fetch_one(counting_to(1'000'000));
    ASSERT_FALSE(spending);
    ASSERT_EQ(spending.error().kind, SqlErrorKind::WorkBudgetSpent);
    budget->memory().reset_peak();
    const std::int64_t before = budget->memory().peak();
    SqlResult<void> outcome;
    switch (c.road) {
      case Road::Prepare:
        if (auto row = conn->fetch_one(costly_step); !row) outcome = row.error();
        break;
      case Road::Step:
        if (auto row = (*prepared)->next(); !row) outcome = row.error();
        break;
      case Road::Batch:
        outcome = conn->execute_batch("SELECT length(hex(zeroblob(50000000)))");
        break;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, SqlErrorKind::WorkBudgetSpent);
    EXPECT_EQ(outcome.error().to_string(),
              "statement stopped: its request needs more work than it is allowed");
    EXPECT_LT(budget->memory().peak() - before, std::int64_t{1} << 20);
  }
}

// Processor time too is the request's: a statement too short to read the time while it runs
// still reports it when it ends, and the request's next statement, on another connection, stops
// at its first check. A budget of one nanosecond makes this independent of the machine's speed.
TEST(RequestBudget, TheProcessorTimeOfEveryStatementCountsAgainstTheRequest) {
  testing::TempDir dir;
  const auto budget = budget_of({.processor_time = std::chrono::nanoseconds(1)});
  const auto first = open_connection(dir, budget);
  const auto second = open_connection(dir, budget);
  budget->renew();  // forgets what opening took
  const auto short_one = first->fetch_one(counting_to(200));
  ASSERT_TRUE(short_one) << short_one.error().to_string();
  EXPECT_GT(budget->processor_time_spent().count(), 0);
  const auto next = second->fetch_one(counting_to(200));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().kind, SqlErrorKind::WorkBudgetSpent);
}

// Builds a text of about 20 MB inside the engine.
const Query kLargeText(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
    "WHERE i < 20000) SELECT length(group_concat(hex(randomblob(500)))) AS n FROM n");

// Requests running at once each have their own memory ceiling: every request that needs more
// than its ceiling fails with the memory error, and every other one is answered, however their
// statements interleave. The memory a request took is credited back when it is freed, whatever
// thread frees it.
TEST(RequestMemory, ARequestPastItsCeilingFailsAloneWhileOthersRunBesideIt) {
  testing::TempDir dir;
  ASSERT_TRUE(open_connection(dir, nullptr)->execute_batch("CREATE TABLE t(v)"));
  constexpr int kRequests = 8;
  constexpr std::int64_t kCeiling = std::int64_t{8} << 20;
  std::vector<std::shared_ptr<RequestBudget>> budgets;
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < kRequests; ++i) {
    budgets.push_back(budget_of({.memory = kCeiling}));
    connections.push_back(open_connection(dir, budgets.back()));
  }
  std::vector<std::optional<SqlResult<Row>>> answers(kRequests);
  std::latch start(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const bool costly = i % 2 == 0;
      for (int round = 0; round < 5; ++round) {
        answers[i] = connections[i]->fetch_one(costly ? kLargeText : counting_to(20'000));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    const auto& answer = *answers[i];
    if (i % 2 == 0) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, SqlErrorKind::EngineMemoryRefused);
      EXPECT_LE(budgets[i]->memory().peak(), kCeiling);
    } else {
      ASSERT_TRUE(answer) << answer.error().to_string();
      EXPECT_EQ(*answer->get<std::int64_t>("n"), 20'000);
    }
    EXPECT_GT(budgets[i]->memory().in_use(), 0);
  }
  connections.clear();  // closed on this thread, not on the threads that ran the statements
  for (const auto& budget : budgets) EXPECT_EQ(budget->memory().in_use(), 0);

  // Without a ceiling of its own, the costly statement is answered.
  const auto unbounded = open_connection(dir, budget_of({}))->fetch_one(kLargeText);
  ASSERT_TRUE(unbounded) << unbounded.error().to_string();
  EXPECT_EQ(*unbounded->get<std::int64_t>("n"), 20000 * 1000 + 19999);
}

// A refused allocation is the cause only of the failure of the engine call it happened in: a
// statement whose lookup was refused memory, and that later fails for a reason of its own, reports
// that reason.
TEST(RequestMemory, AFailureAfterARefusalInTheSameStatementIsReportedAsItsOwn) {
  testing::TempDir dir;
  ASSERT_TRUE(open_connection(dir, nullptr)
                  ->execute_batch("CREATE TABLE docs(id INTEGER PRIMARY KEY, v TEXT);"
                                  "INSERT INTO docs VALUES (1, '[1]'), (2, 'not json');"));
  const auto conn = open_connection(dir, budget_of({.memory = std::int64_t{8} << 20}));
  auto outer = conn->prepare(Query("SELECT json(v) AS j FROM docs ORDER BY id"));
  ASSERT_TRUE(outer) << outer.error().to_string();
  const auto first = outer->next();
  ASSERT_TRUE(first && *first);
  const auto refused = conn->fetch_one(kLargeText);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SqlErrorKind::EngineMemoryRefused);
  const auto second = outer->next();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, SqlErrorKind::Database);
  EXPECT_EQ(second.error().message, "malformed JSON");
}

// The accounts are installed while a program loads; a program whose engine was set up before
// that ends there with a message that names what the engine did, instead of running without its
// memory ceilings.
TEST(RequestMemory, AProgramWhoseEngineWasSetUpFirstEndsWithAMessageNamingTheCause) {
  struct Case {
    const char* set_up;
    const char* cause;
  };
  for (const auto& [set_up, cause] : {
           Case{"initialized", "the engine was initialized before them"},
           Case{"failing-page-cache", "the engine failed to initialize with them (SQL logic error)"},
       }) {
    SCOPED_TRACE(set_up);
    const std::string command = std::string("ZARVO_ENGINE_SET_UP_FIRST=") + set_up +
                                " '" ZARVO_ENGINE_SET_UP_FIRST_PATH "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
      text.append(buffer, n);
    }
    const int status = pclose(out);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find(std::string("Failed installing the engine's memory accounts: ") + cause +
                        ", so no request's memory could be bounded\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("answered"), std::string::npos) << text;
  }
}

// However a thread's allocations grow, it holds at most two steps (128 KiB) of its request's
// memory ahead of them, so that the account counts what the engine holds and little more.
TEST(RequestMemory, AThreadHoldsLittleAheadOfItsAllocationsHoweverTheyGrow) {
  const auto budget = budget_of({});
  MemoryAccount& account = budget->memory();
  constexpr int kBlocks = 20;
  constexpr int kBlockBytes = 1 << 20;  // each more than a thread charges ahead at once
  std::vector<void*> blocks;
  {
    const ChargeEngineMemoryTo charge(&account);
    std::int64_t most_ahead = 0;
    for (int i = 1; i <= kBlocks; ++i) {
      blocks.push_back(sqlite3_malloc(kBlockBytes));
      ASSERT_NE(blocks.back(), nullptr);
      // Each block also carries a header of a few bytes.
      most_ahead = std::max(most_ahead, account.in_use() - std::int64_t{i} * (kBlockBytes + 64));
    }
    EXPECT_LE(most_ahead, 128 << 10);
  }
  for (void* block : blocks) sqlite3_free(block);
  EXPECT_EQ(account.in_use(), 0);
}

}  // namespace
}  // namespace zarvo::sql
