// The open sequence of the capture index for a brokered reader.
#include "app_infra/db/database.h"

#include "app_infra/db/connect_pool.h"
#include "app_infra/db/database_path.h"
#include "app_infra/db/engine_limits.h"
#include "capture_runtime/debug_log.h"

namespace zarvo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

boost::asio::awaitable<AppResult<Database>> Database::initialize_brokered_reader(
    fs::path save_dir) {
  // Named first: the settings are a by-value argument of the awaited coroutine.
  BrokeredReaderSettings settings;
  co_return co_await initialize_brokered_reader(std::move(save_dir), std::move(settings));
}

boost::asio::awaitable<AppResult<Database>> Database::initialize_brokered_reader(
    fs::path save_dir, BrokeredReaderSettings settings) {
  auto db_path = db::prepare_database_path(save_dir);
  if (!db_path) co_return db_path.error();

  auto resolved = key_store::resolve_capture_index_database_key_for_current_process(
      save_dir, *db_path, key_store::CaptureIndexKeyRole::Reader, settings.key_environment);
  if (!resolved) co_return resolved.error();
  // Only the owner role sets an after-open action; the reader drops the result unrun.
  std::optional<std::string> key;
  if (auto k = resolved->key()) key = k->passphrase();

  if (db::wal_sidecar_is_non_empty(*db_path)) {
    capture_runtime::write_debug_log(kNonEmptyWalDebugLine);
  }

  auto budget = db::open_request_budget();
  auto reader_options = [&](std::uint32_t max_connections, std::chrono::milliseconds busy) {
    db::DatabasePoolOptions options;
    options.path = *db_path;
    options.key = key;
    options.max_connections = max_connections;
    options.busy_timeout = busy;
    options.acquire_timeout = settings.acquire_timeout;
    options.verify_readable = true;
    options.query_only = true;
    options.budget = budget;
    return options;
  };
  auto primary_options = reader_options(1, 10s);
  auto read_options = reader_options(4, 5s);
  // Both first connections derive the key at the same time; the primary pool's failure wins.
  auto opening = db::connect_pools_together(std::move(primary_options), std::move(read_options));
  auto pools = co_await std::move(opening);
  if (!pools) co_return pools.error();

  co_return Database{std::move(pools->primary), std::move(pools->read), std::move(save_dir),
                     std::move(*db_path), std::move(budget)};
}

}  // namespace zarvo
