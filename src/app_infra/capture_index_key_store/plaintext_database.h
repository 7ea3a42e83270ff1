// Recognising an unencrypted SQLite database by its header, and removing a database together with
// its write-ahead log and shared-memory files.
#pragma once

#include <filesystem>

#include "app_infra/app_infra_error.h"

namespace zarvo::key_store {

// True when the first 16 bytes are "SQLite format 3" and a NUL; a shorter file is not plaintext.
AppResult<bool> is_plaintext_sqlite_database(const std::filesystem::path& path);

// Deletes the database, then its "-wal" and "-shm" files; missing files are skipped and the first
// other failure stops the deletion.
AppResult<void> remove_database_files(const std::filesystem::path& db_path);

// The path of the database's companion file: the database path text with `suffix` appended.
std::filesystem::path sidecar_path(const std::filesystem::path& db_path, const char* suffix);

}  // namespace zarvo::key_store
