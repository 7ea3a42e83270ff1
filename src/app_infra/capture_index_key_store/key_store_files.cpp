// POSIX file access for key resolution, with errno kept in the error value.
#include "app_infra/capture_index_key_store/key_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "text/utf8_validity.h"

namespace zarvo::key_store {

namespace {

// Callers save errno before close, so close cannot overwrite the value reported.
AppInfraError errno_error(int value) { return AppInfraError::Io(IoError::from_errno(value)); }

}  // namespace

// Only the last path component appears in the message.
AppInfraError not_a_regular_file(const std::filesystem::path& path) {
  return AppInfraError::Io(
      IoError::invalid_input(path.filename().string() + " is not a regular file"));
}

AppInfraError not_owned_by_this_user(const std::filesystem::path& path) {
  return AppInfraError::Io(
      IoError::invalid_input(path.filename().string() + " is not owned by this user"));
}

// stat follows links, so a dangling symbolic link counts as absent.
bool path_status_readable(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

AppResult<std::uint64_t> stat_size(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return errno_error(errno);
  return static_cast<std::uint64_t>(status.st_size);
}

AppResult<void> create_dir_all(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return AppInfraError::Io(IoError::from_code(error));
  return {};
}

AppResult<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                         FinalLink final_link) {
  // O_CLOEXEC keeps the descriptor out of spawned processes, and O_NOFOLLOW is added only for
  // FinalLink::Refuse.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_CLOEXEC | (final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno_error(errno);
  const std::string name = path.filename().string();
  struct stat status;
  // Every failure path closes fd before returning, and errno is copied first because close may
  // change it.
  if (::fstat(fd, &status) != 0) {
    const int saved = errno;
    ::close(fd);
    return errno_error(saved);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return not_a_regular_file(path);
  }
  const auto too_large = [&] {
    return AppInfraError::Io(
        IoError{std::make_error_code(std::errc::file_too_large),
                name + " is larger than " + std::to_string(max_bytes) + " bytes"});
  };
  // The size comes from the opened descriptor, so it belongs to the file actually read and not to
  // one swapped in at the path afterwards.
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    ::close(fd);
    return too_large();
  }
  // The file may grow after the check: one byte past the cap is read at most, and refused.
  std::string content;
  content.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[4096];
  for (;;) {
    // room is always at least 1, since content never exceeds max_bytes inside the loop. For
    // example, with max_bytes 10 and 10 bytes already read, one more byte is requested; if it
    // arrives, the cap check fails.
    const std::uint64_t room = max_bytes + 1 - content.size();
    const ssize_t n = ::read(fd, buffer, std::min<std::uint64_t>(sizeof buffer, room));
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
      if (content.size() > max_bytes) {
        ::close(fd);
        return too_large();
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int saved = errno;
      ::close(fd);
      return errno_error(saved);
    }
  }
  ::close(fd);
  // An empty file yields an empty string; whether that is acceptable is left to callers.
  return content;
}

AppResult<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto content = read_regular_file(path, max_bytes);
  if (!content) return content;
  // Validation runs after the size cap, so at most max_bytes bytes are scanned.
  if (!text::is_valid_utf8(*content)) {
    return AppInfraError::Io(IoError{std::make_error_code(std::errc::illegal_byte_sequence),
                                     "stream did not contain valid UTF-8"});
  }
  return content;
}

AppResult<void> write_file_replacing(const std::filesystem::path& path, std::string_view content,
                                     mode_t mode) {
  // O_TRUNC empties an existing file before the first write. mode applies only when the file is
  // created, so an existing file keeps its own permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_error(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 with no error is reported as EIO, so the loop cannot spin forever.
      const int saved = n < 0 ? errno : EIO;
      ::close(fd);
      return errno_error(saved);
    }
  }
  // A failing close is reported as the result, not ignored.
  if (::close(fd) != 0) return errno_error(errno);
  return {};
}

}  // namespace zarvo::key_store
