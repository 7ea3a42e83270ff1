// The async pool: check-hook retries, acquire time-outs, waiting for a return, concurrency.
#include "sql/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/capture_index_fixture.h"
#include "support/address_space.h"
#include "support/async_test.h"
#include "support/no_room_for_threads.h"
#include "support/temp_dir.h"

namespace zarvo::sql {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_async;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto writer = fixtures::open_fixture_connection(path(), fixtures::kRawKeyPassphrase, true);
    ASSERT_TRUE(writer->execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);"));
  }
  std::string path() const { return (dir_ / "p.db").string(); }
  PoolOptions options(std::uint32_t max) const {
    PoolOptions o;
    o.connect.path = path();
    // The fixture's raw-key passphrase, quoted for the pragma.
    o.connect.pragmas = {{"key", "'x''" + std::string(64, 'a') + "'''"}, {"foreign_keys", "ON"}};
    o.max_connections = max;
    o.acquire_timeout = 2s;
    o.check = [](Connection& c) -> SqlResult<void> {
      if (auto r = c.fetch_optional(Query("SELECT count(*) FROM sqlite_master")); !r) {
        return r.error();
      }
      return c.execute_batch("PRAGMA query_only=ON");
    };
    return o;
  }
  testing::TempDir dir_;
};

TEST_F(PoolTest, OpensOneConnectionEagerlyAndRefusesWritesWhenQueryOnly) {
  run_async([&]() -> asio::awaitable<void> {
    auto pool = co_await Pool::connect(options(4));
    EXPECT_TRUE(pool);
    if (!pool) co_return;
    EXPECT_EQ(pool->size(), 1u);
    EXPECT_EQ(pool->num_idle(), 1u);
    auto write = co_await pool->execute(Query("INSERT INTO t VALUES (3)"));
    EXPECT_FALSE(write);
    if (!write) {
      EXPECT_EQ(write.error().code, 8);  // SQLITE_READONLY
    }
    auto rows = co_await pool->fetch_all(Query("SELECT x FROM t ORDER BY x"));
    EXPECT_TRUE(rows && rows->size() == 2u);
  }());
}

// Each failing check moves the pool's clock on by a third of the time-out, so that the third
// attempt is the last however long an open takes.
TEST_F(PoolTest, FailingCheckIsRetriedUntilTheTimeOutAndReportsTheLastCause) {
  using Clock = std::chrono::steady_clock;
  auto now = std::make_shared<std::atomic<Clock::rep>>(0);
  std::atomic<int> attempts{0};
  auto o = options(1);
  o.clock = [now] { return Clock::time_point(Clock::duration(now->load())); };
  o.check = [&, now](Connection&) -> SqlResult<void> {
    *now += std::chrono::duration_cast<Clock::duration>(100ms).count();
    return SqlError::database(26, "attempt " + std::to_string(++attempts));
  };
  o.acquire_timeout = 300ms;
  auto result = run_async(Pool::connect(o));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SqlErrorKind::PoolTimedOut);
  EXPECT_EQ(attempts.load(), 3);
  EXPECT_NE(result.error().to_string().find("attempt 3"), std::string::npos)
      << result.error().to_string();
}

TEST_F(PoolTest, OpenErrorIsReturnedAtOnceWithoutRetrying) {
  auto o = options(1);
  o.connect.path = (dir_ / "missing.db").string();
  o.acquire_timeout = 60s;  // a retry loop would hang the test
  auto result = run_async(Pool::connect(o));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, 14);
}

// The pool's clock runs with the steady clock until the test stops it.
TEST_F(PoolTest, AcquireWaitsForAReturnedConnectionAndTimesOutWhenNoneComes) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> stopped_at;
  run_async([&]() -> asio::awaitable<void> {
    auto o = options(1);
    o.acquire_timeout = 200ms;
    o.clock = [&stopped_at] { return stopped_at.value_or(Clock::now()); };
    auto pool = co_await Pool::connect(o);
    EXPECT_TRUE(pool);
    if (!pool) co_return;
    auto held = co_await pool->acquire();
    EXPECT_TRUE(held);
    if (!held) co_return;
    auto starved = co_await pool->acquire();
    EXPECT_FALSE(starved);
    if (!starved) {
      EXPECT_EQ(starved.error().kind, SqlErrorKind::PoolTimedOut);
    }
    // A lease returned while another task waits hands the connection over. With the clock
    // stopped the waiter's time-out never passes, however late the returning task runs, which is
    // only once the waiter has gone to sleep.
    stopped_at = Clock::now();
    bool returned = false;
    asio::co_spawn(
        co_await asio::this_coro::executor,
        [&returned, lease = std::move(*held)]() mutable -> asio::awaitable<void> {
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          auto dropped = std::move(lease);
          returned = true;
        },
        asio::detached);
    EXPECT_FALSE(returned);
    auto waited = co_await pool->acquire();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(returned);
    EXPECT_EQ(pool->size(), 1u);
  }());
}

TEST_F(PoolTest, FourConnectionsRunStatementsConcurrently) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  run_async([&]() -> asio::awaitable<void> {
    auto pool = co_await Pool::connect(options(4));
    EXPECT_TRUE(pool);
    if (!pool) co_return;
    auto executor = co_await asio::this_coro::executor;
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
      asio::co_spawn(
          executor,
          [&, p = *pool]() -> asio::awaitable<void> {
            auto r = co_await p.with_connection([&](Connection& c) -> SqlResult<std::int64_t> {
              const int now = ++running;
              int seen = peak.load();
              while (seen < now && !peak.compare_exchange_weak(seen, now)) {
              }
              // Hold the connection until all four are in. The bound only keeps a pool that
              // never opens the fourth from hanging the test.
              const auto give_up = std::chrono::steady_clock::now() + 240s;
              while (peak.load() < 4 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(1ms);
              }
              auto row = c.fetch_one(Query("SELECT count(*) AS n FROM t"));
              --running;
              if (!row) return row.error();
              return row->get<std::int64_t>("n");
            });
            EXPECT_TRUE(r && *r == 2);
            ++done;
          },
          asio::detached);
    }
    while (done.load() < 4) {
      asio::steady_timer t(executor, 5ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    EXPECT_EQ(pool->size(), 4u);
  }());
  EXPECT_EQ(peak.load(), 4);
}

// A connection whose worker thread cannot start, as when the process has no room left for the
// thread's stack, fails the acquire with the reason; no exception leaves the pool.
TEST_F(PoolTest, AWorkerThreadThatCannotStartFailsTheAcquireWithTheReason) {
  if (!testing::address_space_can_be_limited()) {
    GTEST_SKIP() << "the sanitizers' shadow memory leaves no address space to limit";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto without_room_for_a_thread = [&] {
    testing::leave_no_room_for_a_thread();
    int status = 2;
    run_async([&]() -> asio::awaitable<void> {
      auto pool = co_await Pool::connect(options(1));
      if (!pool) {
        std::fputs(pool.error().message.c_str(), stderr);
        if (pool.error().kind == SqlErrorKind::WorkerCrashed) status = 0;
      }
    }());
    std::exit(status);
  };
  EXPECT_EXIT(without_room_for_a_thread(), ::testing::ExitedWithCode(0),
              "^failed to start a connection's thread: Resource temporarily unavailable$");
}

}  // namespace
}  // namespace zarvo::sql
