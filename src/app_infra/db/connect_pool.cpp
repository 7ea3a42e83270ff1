// Connection settings and the check hook of capture index pools.
#include "app_infra/db/connect_pool.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <tuple>

#include "app_infra/capture_index_key_store/capture_index_key.h"
#include "app_infra/db/engine_limits.h"
#include "app_infra/db/vec_extension.h"

namespace zarvo::db {

namespace {

// Runs on every new connection before its first use.
sql::SqlResult<void> check_connection(sql::Connection& c, bool has_key, bool verify_readable,
                                      bool query_only) {
  // With a key, the connection must really be SQLCipher. A build without it answers cipher_version
  // with no row or an empty value, and the open is refused rather than left unencrypted.
  if (has_key) {
    auto row = c.fetch_optional(sql::Query("PRAGMA cipher_version"));
    if (!row) return row.error();
    std::optional<std::string> version;
    if (*row && (*row)->size() > 0) {
      if (const auto* text = std::get_if<std::string>(&(*row)->at(0))) version = *text;
    }
    // A value made only of white space counts as absent.
    if (!version || boost::algorithm::trim_copy(*version).empty()) {
      return sql::SqlError::protocol(std::string(kCipherUnavailableMessage));
    }
  }
  if (verify_readable) {
    // Reading sqlite_master is the first real read of the file, so a wrong key or an unreadable
    // file fails here instead of on the first query.
    auto row = c.fetch_optional(sql::Query("SELECT count(*) FROM sqlite_master"));
    if (!row) return row.error();
  }
  // query_only is set last, so the checks above run before the connection becomes read-only.
  if (query_only) return c.execute_batch("PRAGMA query_only=ON");
  return {};
}

}  // namespace

boost::asio::awaitable<AppResult<sql::Pool>> connect_pool(DatabasePoolOptions options) {
  // Both are done before any connection opens, so the pool's connections are created with them
  // already in place.
  register_vec0_auto_extension();
  ensure_engine_limits();

  sql::PoolOptions pool;
  pool.connect.path = options.path.string();
  pool.connect.create_if_missing = options.create_if_missing;
  pool.connect.busy_timeout = options.busy_timeout;
  pool.connect.budget = options.budget;
  if (options.key) {
    // A NUL would cut the passphrase short inside the PRAGMA text.
    if (options.key->find('\0') != std::string::npos) {
      co_return AppInfraError::CaptureIndexEncryption("capture index key contains a NUL byte");
    }
    pool.connect.pragmas.emplace_back(
        "key", key_store::CaptureIndexDatabaseKey(*options.key).sqlcipher_pragma_value());
  }
  if (options.wal) pool.connect.pragmas.emplace_back("journal_mode", "WAL");
  pool.connect.pragmas.emplace_back("foreign_keys", "ON");
  if (options.synchronous) pool.connect.pragmas.emplace_back("synchronous", *options.synchronous);
  if (options.journal_size_limit) {
    pool.connect.pragmas.emplace_back("journal_size_limit",
                                      std::to_string(*options.journal_size_limit));
  }
  pool.max_connections = options.max_connections;
  // Absent an acquire timeout, the pool waits 30 s for a free connection.
  pool.acquire_timeout = options.acquire_timeout.value_or(kDefaultAcquireTimeout);
  pool.thread_name = "capture-index";
  // The lambda captures the three flags by value, because the check outlives this coroutine and
  // runs for each new connection.
  pool.check = [has_key = options.key.has_value(), verify = options.verify_readable,
                query_only = options.query_only](sql::Connection& c) {
    return check_connection(c, has_key, verify, query_only);
  };

  auto created = co_await sql::Pool::connect(std::move(pool));
  // The SQL failure is wrapped so that callers see one error type for pool and key problems alike.
  if (!created) co_return AppInfraError::Sql(std::move(created).error());
  co_return std::move(*created);
}

boost::asio::awaitable<AppResult<ReaderPools>> connect_pools_together(DatabasePoolOptions primary,
                                                                      DatabasePoolOptions read) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto opening_primary = connect_pool(std::move(primary));
  auto opening_read = connect_pool(std::move(read));
  // Both coroutines run side by side to completion. Their failures are returned values rather than
  // exceptions, so one failing does not cancel the other.
  auto [primary_pool, read_pool] = co_await (std::move(opening_primary) && std::move(opening_read));
  if (!primary_pool) {
    // A read pool opened beside a failed primary pool is closed, so its connections are not left
    // open.
    if (read_pool) read_pool->close();
    co_return primary_pool.error();
  }
  if (!read_pool) {
    primary_pool->close();
    co_return read_pool.error();
  }
  // The pools are returned only when both opened.
  co_return ReaderPools{std::move(*primary_pool), std::move(*read_pool)};
}

}  // namespace zarvo::db
