// The exclusive advisory lock that guards a read-modify-write of one of the broker's files: a BSD
// whole-file lock (flock) on a lock file beside it, which other processes wait on and which the
// system releases when the file is closed. A process never takes the same lock twice at once:
// flock locks belong to the open file, so a second acquire in one process would wait forever.
#pragma once

#include <filesystem>

#include "app_infra/app_infra_error.h"

namespace zarvo {

class BrokerFileLock {
 public:
  // Opens `path` for reading and writing, creating it when missing (the file is never truncated,
  // written or deleted), and waits as long as it takes for the exclusive lock. A symbolic link at
  // `path` is never followed. The lock file must be a regular file of this user, and is made
  // owner-only (0600, whatever the umask), an existing one included: a lock file that another
  // user can open is a lock that another user can hold for ever. A link, a directory, a FIFO or
  // another user's file is refused with a message that names the file; every failure to open,
  // to set the mode or to lock is AppInfraError::Io.
  static AppResult<BrokerFileLock> acquire(const std::filesystem::path& path);

  BrokerFileLock(BrokerFileLock&& other) noexcept;
  BrokerFileLock& operator=(BrokerFileLock&& other) noexcept;
  BrokerFileLock(const BrokerFileLock&) = delete;
  BrokerFileLock& operator=(const BrokerFileLock&) = delete;
  // Closes the file, which releases a lock still held.
  ~BrokerFileLock();

  // Unlocks and closes; the first failure is returned. The lock is gone afterwards either way.
  AppResult<void> release();

 private:
  explicit BrokerFileLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace zarvo
