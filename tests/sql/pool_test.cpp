// The async pool: check-hook retries, acquire time-outs, waiting for a return, concurrency.
#include "sql/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <thread>

#include "fixtures/capture_index_fixture.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo::sql {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_async;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto writer = fixtures::open_fixture_connection(path(), std::string("k"), true);
    ASSERT_TRUE(writer->execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);"));
  }
  std::string path() const { return (dir_ / "p.db").string(); }
  PoolOptions options(std::uint32_t max, std::string key = "'k'") const {
    PoolOptions o;
    o.connect.path = path();
    o.connect.pragmas = {{"key", key}, {"foreign_keys", "ON"}};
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

TEST_F(PoolTest, FailingCheckIsRetriedUntilTheTimeOutAndReportsTheLastCause) {
  std::atomic<int> attempts{0};
  auto o = options(1);
  o.check = [&](Connection&) -> SqlResult<void> {
    return SqlError::database(26, "attempt " + std::to_string(++attempts));
  };
  o.acquire_timeout = 300ms;
  auto result = run_async(Pool::connect(o));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SqlErrorKind::PoolTimedOut);
  EXPECT_GT(attempts.load(), 1);
  EXPECT_NE(result.error().to_string().find("attempt " + std::to_string(attempts.load())),
            std::string::npos)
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

TEST_F(PoolTest, AcquireWaitsForAReturnedConnectionAndTimesOutWhenNoneComes) {
  run_async([&]() -> asio::awaitable<void> {
    auto o = options(1);
    o.acquire_timeout = 200ms;
    auto pool = co_await Pool::connect(o);
    EXPECT_TRUE(pool);
    if (!pool) co_return;
    {
      auto held = co_await pool->acquire();
      EXPECT_TRUE(held);
      auto starved = co_await pool->acquire();
      EXPECT_FALSE(starved);
      if (!starved) {
        EXPECT_EQ(starved.error().kind, SqlErrorKind::PoolTimedOut);
      }
    }
    // A lease returned while another task waits hands the connection over.
    auto executor = co_await asio::this_coro::executor;
    auto held = co_await pool->acquire();
    EXPECT_TRUE(held);
    asio::co_spawn(
        executor,
        [lease = std::move(*held)]() mutable -> asio::awaitable<void> {
          asio::steady_timer t(co_await asio::this_coro::executor, 50ms);
          co_await t.async_wait(asio::use_awaitable);
          auto dropped = std::move(lease);
        },
        asio::detached);
    auto waited = co_await pool->acquire();
    EXPECT_TRUE(waited);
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
              // Hold the connection until all four are in, or give up after a while.
              for (int spin = 0; spin < 2000 && peak.load() < 4; ++spin) {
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

}  // namespace
}  // namespace zarvo::sql
