// Sharing a read's parts among connections: the connection in hand finishes the work when no other
// opens, and the first failing part stops the others.
#include "app_infra/search/pool_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo::search {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A pool on a fresh database whose connections after the first fail their check when
// `extra_connections_open` is false (the pool then retries until its acquire time-out).
sql::PoolOptions pool_options(const testing::TempDir& dir, std::uint32_t max,
                              bool extra_connections_open,
                              std::shared_ptr<std::atomic<int>> checks) {
  sql::PoolOptions o;
  o.connect.path = (dir / "parts.db").string();
  o.connect.create_if_missing = true;
  o.max_connections = max;
  o.acquire_timeout = 300ms;
  o.check = [extra_connections_open, checks](sql::Connection&) -> sql::SqlResult<void> {
    if (checks->fetch_add(1) == 0 || extra_connections_open) return {};
    return sql::SqlError::protocol("no further connection");
  };
  return o;
}

// What the parts of one run did: the connection each part ran on, and whether it saw the stop.
struct Record {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, const sql::Connection*>> started;
  bool saw_stop = false;
};

TEST(PoolParts, TheConnectionInHandTakesEveryPartWhenNoOtherOpens) {
  testing::TempDir dir;
  auto checks = std::make_shared<std::atomic<int>>(0);
  Record record;
  auto outcome = testing::run_async([&]() -> asio::awaitable<sql::SqlResult<std::vector<int>>> {
    auto pool = co_await sql::Pool::connect(pool_options(dir, 4, false, checks));
    if (!pool) co_return pool.error();
    auto lease = co_await pool->acquire();
    if (!lease) co_return lease.error();
    PartJob<int> job = [&record](sql::Connection& c, std::size_t part, const std::atomic<bool>&) {
      std::lock_guard lock(record.mutex);
      record.started.emplace_back(part, &c);
      return sql::SqlResult<int>(static_cast<int>(part) * 10);
    };
    co_return co_await run_parts(*pool, std::move(*lease), 6, 3, std::move(job));
  }());
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, (std::vector<int>{0, 10, 20, 30, 40, 50}));
  ASSERT_EQ(record.started.size(), 6u);
  for (const auto& [part, connection] : record.started) {
    EXPECT_EQ(connection, record.started.front().second) << part;
  }
  EXPECT_GT(checks->load(), 1);  // further connections were asked for
}

TEST(PoolParts, AFailingPartStopsTheRunningPartsAndStartsNoOther) {
  struct Case {
    const char* name;
    std::uint32_t connections;
    std::size_t failing_part;
    std::set<std::size_t> started;  // the parts that ran at all
    bool running_part_stopped;      // part 0 ran until told to stop
  };
  const Case cases[] = {
      {"one connection, parts in turn", 1, 2, {0, 1, 2}, false},
      {"two connections, part 0 still running", 2, 1, {0, 1}, true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto checks = std::make_shared<std::atomic<int>>(0);
    Record record;
    auto outcome = testing::run_async([&]() -> asio::awaitable<sql::SqlResult<std::vector<int>>> {
      auto pool = co_await sql::Pool::connect(pool_options(dir, c.connections, true, checks));
      if (!pool) co_return pool.error();
      auto lease = co_await pool->acquire();
      if (!lease) co_return lease.error();
      PartJob<int> job = [&record, &c](sql::Connection& connection, std::size_t part,
                                       const std::atomic<bool>& stop) -> sql::SqlResult<int> {
        {
          std::lock_guard lock(record.mutex);
          record.started.emplace_back(part, &connection);
        }
        if (part == c.failing_part) return sql::SqlError::protocol("part failed");
        if (part == 0 && c.running_part_stopped) {
          // Waits for the stop, giving up after long enough for any scheduler.
          const auto deadline = std::chrono::steady_clock::now() + 20s;
          while (!stop && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
          }
          std::lock_guard lock(record.mutex);
          record.saw_stop = stop;
          return sql::SqlError::protocol("stopped");
        }
        return static_cast<int>(part);
      };
      co_return co_await run_parts(*pool, std::move(*lease), 6, c.connections - 1, std::move(job));
    }());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().to_string(), sql::SqlError::protocol("part failed").to_string())
        << c.name;
    std::set<std::size_t> started;
    for (const auto& entry : record.started) started.insert(entry.first);
    EXPECT_EQ(started, c.started) << c.name;
    EXPECT_EQ(record.saw_stop, c.running_part_stopped) << c.name;
  }
}

}  // namespace
}  // namespace zarvo::search
