// Where the capture index lives below a save directory, and whether its write-ahead log holds data.
#pragma once

#include <filesystem>

#include "app_infra/app_infra_error.h"

namespace zarvo::db {

// The path of the capture index below a save directory: "db/app.sqlite3" there.
std::filesystem::path database_path_below(const std::filesystem::path& save_dir);

// Creates the save directory and its "db" directory (with missing parents, 0777 before the
// umask) and returns the path of "app.sqlite3" there. The file itself is neither created nor
// examined. An empty save directory is the working directory: "db" is created there, and the
// path returned is relative.
AppResult<std::filesystem::path> prepare_database_path(const std::filesystem::path& save_dir);

// True when "<db_path>-wal" exists (following links) and is not empty; any failure gives false.
bool wal_sidecar_is_non_empty(const std::filesystem::path& db_path);

}  // namespace zarvo::db
