// flock on an open, owner-only descriptor of a regular file: interrupted waits are resumed, so the
// wait has no limit.
#include "app_infra/brokered_access/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app_infra/capture_index_key_store/key_store_files.h"

namespace zarvo {

namespace {

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
}

// Checks what the open descriptor is: a regular file of this user, made owner-only when it is not
// so already. Anything else is refused by name.
AppResult<void> check_lock_file(int fd, const std::filesystem::path& path) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return io_error(errno);
  if (!S_ISREG(status.st_mode)) return key_store::not_a_regular_file(path);
  if (status.st_uid != ::geteuid()) return key_store::not_owned_by_this_user(path);
  if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return io_error(errno);
  return {};
}

}  // namespace

AppResult<BrokerFileLock> BrokerFileLock::acquire(const std::filesystem::path& path) {
  // No link is followed, so a link at the lock's path neither redirects the mode change nor
  // creates its target; a FIFO opens without waiting and is then refused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // ELOOP: a symbolic link stands at the path; EISDIR: a directory.
    if (errno == ELOOP || errno == EISDIR) return key_store::not_a_regular_file(path);
    return io_error(errno);
  }
  if (auto checked = check_lock_file(fd, path); !checked) {
    ::close(fd);
    return checked.error();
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
