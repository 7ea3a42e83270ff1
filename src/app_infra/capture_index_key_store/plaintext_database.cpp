// Plaintext database detection and removal.
#include "app_infra/capture_index_key_store/plaintext_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvo::key_store {

namespace {

constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its terminating NUL: 16 bytes

}  // namespace

AppResult<bool> is_plaintext_sqlite_database(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from leaking into child processes started while the file is
  // open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return AppInfraError::Io(IoError::from_errno(errno));
  char header[sizeof kSqliteHeader];
  ssize_t n;
  do {
    n = ::read(fd, header, sizeof header);
  } while (n < 0 && errno == EINTR);
  // errno is saved before close, because close may overwrite it.
  const int saved = errno;
  ::close(fd);
  if (n < 0) return AppInfraError::Io(IoError::from_errno(saved));
  // A read shorter than 16 bytes, such as from an empty file, gives false rather than an error.
  return n == static_cast<ssize_t>(sizeof header) &&
         std::memcmp(header, kSqliteHeader, sizeof header) == 0;
}

std::filesystem::path sidecar_path(const std::filesystem::path& db_path, const char* suffix) {
  // The suffix is appended to the path text, so "index.db" becomes "index.db-wal", where
  // replace_extension would drop ".db".
  return std::filesystem::path(db_path.native() + suffix);
}

AppResult<void> remove_database_files(const std::filesystem::path& db_path) {
  for (const std::filesystem::path& path :
       {db_path, sidecar_path(db_path, "-wal"), sidecar_path(db_path, "-shm")}) {
    // ENOENT counts as done, so a database without sidecar files is removed without error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return AppInfraError::Io(IoError::from_errno(errno));
    }
  }
  return {};
}

}  // namespace zarvo::key_store
