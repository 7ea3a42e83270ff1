// flock on an open descriptor: interrupted waits are resumed, so the wait has no limit.
#include "app_infra/brokered_access/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zarvo {

namespace {

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
}

}  // namespace

AppResult<BrokerFileLock> BrokerFileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return io_error(errno);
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
