// Owner-only writes with POSIX calls, so that every step's failure keeps the system's own text.
#include "app_infra/brokered_access/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zarvo {

namespace {

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
}

// Writes every byte and flushes; the errno of the first failure, or 0.
int write_and_sync(int fd, std::string_view bytes) {
  if (::fchmod(fd, 0600) != 0) return errno;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

AppResult<void> write_owner_only(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return io_error(errno);
  const int failure = write_and_sync(fd, bytes);
  ::close(fd);
  if (failure != 0) return io_error(failure);
  return {};
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path sibling = path;
  sibling += ".tmp";
  return sibling;
}

AppResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      const std::function<void()>& before_rename) {
  const std::filesystem::path temporary = temporary_sibling(path);
  // A leftover that cannot be removed (a directory, say) fails the open below with its reason.
  static_cast<void>(::unlink(temporary.c_str()));
  if (auto written = write_owner_only(temporary, bytes); !written) return written;
  if (before_rename) before_rename();
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return io_error(errno);
  return {};
}

}  // namespace zarvo
