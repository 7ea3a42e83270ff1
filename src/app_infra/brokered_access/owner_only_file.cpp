// Owner-only writes with POSIX calls, so that every step's failure keeps the system's own text.
#include "app_infra/brokered_access/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app_infra/capture_index_key_store/key_store_files.h"

namespace zarvo {

namespace {

// Creations of the sibling tried before the write gives up: each retry means something took the
// name in the moment between its removal and the creation.
constexpr int kSiblingCreationAttempts = 3;

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
}

// Writes every byte, flushes and closes; the errno of the first failure, or 0.
int write_sync_and_close(int fd, std::string_view bytes) {
  const auto fail = [fd](int failure) {
    ::close(fd);
    return failure;
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return fail(errno);
  return ::close(fd) == 0 ? 0 : errno;
}

// The failure to create `temporary`, naming it as the lock files are named: what stands at its
// name and could not be removed (a directory, or another user's file in a sticky directory) is
// told apart, and any other failure keeps the system's text after the name.
AppInfraError sibling_error(const std::filesystem::path& temporary, int failure) {
  struct stat status;
  if (failure == EEXIST && ::lstat(temporary.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return key_store::not_a_regular_file(temporary);
    if (status.st_uid != ::geteuid()) return key_store::not_owned_by_this_user(temporary);
  }
  return io_error_naming(temporary.filename().string(), io_error(failure));
}

// Creates `temporary` as a new file of this process: O_EXCL refuses any name already taken, a
// dangling link included, and O_NOFOLLOW refuses a link, so the descriptor is never another file.
AppResult<int> create_sibling(const std::filesystem::path& temporary,
                              const AtomicWriteSeams& seams) {
  int failure = EEXIST;
  for (int attempt = 0; attempt < kSiblingCreationAttempts && failure == EEXIST; ++attempt) {
    // A leftover that cannot be removed (a directory, say) fails the creation below.
    static_cast<void>(::unlink(temporary.c_str()));
    if (seams.before_create) seams.before_create();
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    failure = errno;
  }
  return sibling_error(temporary, failure);
}

}  // namespace

AppResult<void> write_owner_only(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_error(errno);
  if (const int failure = write_sync_and_close(fd, bytes); failure != 0) return io_error(failure);
  return {};
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path sibling = path;
  sibling += ".tmp";
  return sibling;
}

AppResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      const AtomicWriteSeams& seams) {
  const std::filesystem::path temporary = temporary_sibling(path);
  auto fd = create_sibling(temporary, seams);
  if (!fd) return fd.error();
  int failure = write_sync_and_close(*fd, bytes);
  if (failure == 0) {
    if (seams.before_rename) seams.before_rename();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  }
  if (failure != 0) {
    static_cast<void>(::unlink(temporary.c_str()));
    return io_error(failure);
  }
  return {};
}

}  // namespace zarvo
