// Opens a pool of capture index connections: each new connection gets the key PRAGMA, foreign
// keys and a busy timeout, and is checked (cipher present, schema readable, query-only) before
// its first use.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_infra/app_infra_error.h"
#include "sql/pool.h"

namespace zarvo::db {

inline constexpr std::chrono::milliseconds kDefaultAcquireTimeout{30'000};
inline constexpr std::string_view kCipherUnavailableMessage =
    "SQLCipher is not available; refusing to open encrypted capture index";

struct DatabasePoolOptions {
  std::filesystem::path path;
  std::optional<std::string> key;  // the SQLCipher passphrase; absent for a plaintext database
  std::uint32_t max_connections = 1;
  std::chrono::milliseconds busy_timeout{5'000};
  std::optional<std::chrono::milliseconds> acquire_timeout;  // absent: 30 s
  std::optional<std::uint64_t> journal_size_limit;
  std::optional<std::string> synchronous;
  bool wal = false;
  bool create_if_missing = false;
  bool verify_readable = false;
  bool query_only = false;
  // The budget of the request the pool serves, handed to each of its connections; absent leaves
  // its statements unbounded.
  std::shared_ptr<sql::RequestBudget> budget;
};

// Registers vec0, then creates the pool and opens its first connection.
boost::asio::awaitable<AppResult<sql::Pool>> connect_pool(DatabasePoolOptions options);

struct ReaderPools {
  sql::Pool primary;
  sql::Pool read;
};

// Opens both pools at the same time, so that their first connections derive the key on their two
// worker threads at once. When the primary pool fails, its failure is returned whatever became of
// the other; otherwise a failure of the read pool is. A pool opened beside a failed one is closed
// before the failure is returned.
boost::asio::awaitable<AppResult<ReaderPools>> connect_pools_together(DatabasePoolOptions primary,
                                                                      DatabasePoolOptions read);

}  // namespace zarvo::db
