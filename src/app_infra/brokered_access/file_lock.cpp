// flock on an open, owner-only descriptor: interrupted waits are resumed, so the wait has no
// limit.
#include "app_infra/brokered_access/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zarvo {

namespace {

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
}

// Sets the mode of the open lock file to 0600 when this user owns it and it is not so already;
// the errno of a failure, or 0.
int make_owner_only(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  if (status.st_uid != ::geteuid() || (status.st_mode & 07777) == 0600) return 0;
  return ::fchmod(fd, 0600) == 0 ? 0 : errno;
}

}  // namespace

AppResult<BrokerFileLock> BrokerFileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return io_error(errno);
  if (const int failure = make_owner_only(fd); failure != 0) {
    ::close(fd);
    return io_error(failure);
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int saved = errno;
    ::close(fd);
    return io_error(saved);
  }
  return BrokerFileLock(fd);
}

BrokerFileLock::BrokerFileLock(BrokerFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

BrokerFileLock& BrokerFileLock::operator=(BrokerFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

BrokerFileLock::~BrokerFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

AppResult<void> BrokerFileLock::release() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  int failure = 0;
  if (::flock(fd, LOCK_UN) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return io_error(failure);
  return {};
}

}  // namespace zarvo
