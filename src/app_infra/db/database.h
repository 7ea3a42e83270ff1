// The opened capture index: two query-only connection pools on db/app.sqlite3 below a save
// directory, and the budget of the request they serve. One is built for every brokered request
// and dropped with it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app_infra/app_infra_error.h"
#include "app_infra/capture_index_key_store/key_resolution.h"
#include "sql/pool.h"

namespace zarvo {

inline constexpr std::string_view kNonEmptyWalDebugLine =
    "[app-infra] brokered reader opening with non-empty -wal (owner exited uncleanly?)";

// What the open takes from outside the save directory; the defaults are the real process's.
struct BrokeredReaderSettings {
  key_store::KeyResolutionEnvironment key_environment =
      key_store::KeyResolutionEnvironment::from_current_process();
  // Absent: the pool default of 30 s. Tests shorten it.
  std::optional<std::chrono::milliseconds> acquire_timeout;
};

struct Database {
  sql::Pool primary_pool;  // one connection, busy timeout 10 s; opened, checked and held
  sql::Pool read_pool;     // up to four connections, busy timeout 5 s; every query runs here
  std::filesystem::path save_dir;
  std::filesystem::path db_path;
  // What the request may cost the engine, shared by every connection of both pools.
  std::shared_ptr<sql::RequestBudget> budget;

  // Derives the database path (creating missing directories), resolves the key as a reader,
  // notes a non-empty write-ahead log in the debug log, then opens primary_pool and read_pool at
  // the same time, both under one new request budget (db/engine_limits.h). A failure of
  // primary_pool is the one returned; no pool outlives a failure.
  static boost::asio::awaitable<AppResult<Database>> initialize_brokered_reader(
      std::filesystem::path save_dir);
  static boost::asio::awaitable<AppResult<Database>> initialize_brokered_reader(
      std::filesystem::path save_dir, BrokeredReaderSettings settings);
};

}  // namespace zarvo
