// The database path below a save directory and the write-ahead log probe.
#include "app_infra/db/database_path.h"

#include <sys/stat.h>

namespace zarvo::db {

namespace fs = std::filesystem;

fs::path database_path_below(const fs::path& save_dir) { return save_dir / "db" / "app.sqlite3"; }

AppResult<fs::path> prepare_database_path(const fs::path& save_dir) {
  std::error_code ec;
  // An empty save directory names the working directory, which is there already; creating the
  // empty path would fail.
  if (!save_dir.empty()) {
    fs::create_directories(save_dir, ec);
    if (ec) return AppInfraError::Io(IoError::from_code(ec));
  }
  const fs::path db_dir = save_dir / "db";
  fs::create_directories(db_dir, ec);
  if (ec) return AppInfraError::Io(IoError::from_code(ec));
  return database_path_below(save_dir);
}

bool wal_sidecar_is_non_empty(const fs::path& db_path) {
  const std::string wal = db_path.string() + "-wal";
  struct stat st {};
  if (::stat(wal.c_str(), &st) != 0) return false;
  return st.st_size > 0;
}

}  // namespace zarvo::db
