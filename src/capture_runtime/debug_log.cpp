// The debug log's file part: one mutex per process, held for a whole append including rotation.
#include "capture_runtime/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "capture_runtime/logging.h"

namespace zarvo::capture_runtime {

namespace fs = std::filesystem;

namespace {

// The state every caller shares. The mutex guards the path and the flag, and it is also held
// across a whole append, so one process's rotations and writes never interleave.
struct DebugLogRuntime {
  std::mutex mutex;
  std::optional<fs::path> path;
  bool enabled = false;
};

// A function-local static is built on first use, and every caller reaches this one instance.
DebugLogRuntime& runtime() {
  static DebugLogRuntime instance;
  return instance;
}

// A failure of one step of the append, with the I/O error's text.
struct AppendFailure {
  std::string message;
};

// The system's text for an errno value, with its number as the I/O errors of the program show it.
std::string errno_text(std::error_code code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::optional<AppendFailure> errno_failure(int err) {
  return AppendFailure{errno_text(std::error_code(err, std::generic_category()))};
}

// Removes or renames ignoring a missing source, as rotation requires.
std::optional<AppendFailure> remove_if_present(const fs::path& p) {
  // A missing file is not an error, because rotation runs before every backup exists. errno is
  // read immediately after the failing call.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return errno_failure(errno);
  return std::nullopt;
}

std::optional<AppendFailure> rename_if_present(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return errno_failure(errno);
  return std::nullopt;
}

// Removes the oldest backup first, then shifts the backups from the highest number down so that no
// rename lands on a backup not yet moved. With five backups: remove log.5, then log.4→log.5 …
// log.1→log.2, and finally log→log.1.
std::optional<AppendFailure> rotate(const fs::path& path) {
  auto oldest = backup_path(path, kDebugLogBackups);
  // A path with no file name stops the rotation before any file is touched.
  if (!oldest) return AppendFailure{oldest.error().message};
  if (auto failed = remove_if_present(*oldest)) return failed;
  for (int n = kDebugLogBackups - 1; n >= 1; --n) {
    auto from = backup_path(path, n);
    if (!from) return AppendFailure{from.error().message};
    auto to = backup_path(path, n + 1);
    if (!to) return AppendFailure{to.error().message};
    if (auto failed = rename_if_present(*from, *to)) return failed;
  }
  auto first = backup_path(path, 1);
  if (!first) return AppendFailure{first.error().message};
  return rename_if_present(path, *first);
}

std::optional<AppendFailure> append_locked(const fs::path& path, std::string_view line) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return AppendFailure{errno_text(ec)};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t extra = static_cast<std::uint64_t>(line.size()) + 1;
    // Saturates rather than wraps, so a huge reported size still triggers rotation.
    const std::uint64_t total = size > std::numeric_limits<std::uint64_t>::max() - extra
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : size + extra;
    // Rotates only when the file would pass 1 MiB. A size of 1048570 plus a 5-byte line and its
    // line feed gives 1048576, which is kept. A 6-byte line gives 1048577 and rotates first.
    if (total > kDebugLogRotateBytes) {
      if (auto failed = rotate(path)) return failed;
    }
  } else if (errno != ENOENT) {
    // A missing file skips rotation, and open below creates it. Any other stat failure abandons
    // the line.
    return errno_failure(errno);
  }

  // O_APPEND places each write at the current end of the file. The 0666 mode is still reduced by
  // the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure(errno);
  std::string buffer(line);
  buffer.push_back('\n');
  const ssize_t written = ::write(fd, buffer.data(), buffer.size());
  // errno is saved before close, which may overwrite it.
  const int write_errno = errno;
  ::close(fd);
  if (written < 0) return errno_failure(write_errno);
  // A short write is reported, not retried, and the bytes already written stay in the file.
  if (static_cast<std::size_t>(written) != buffer.size()) {
    return AppendFailure{"failed to write whole buffer"};
  }
  return std::nullopt;
}

}  // namespace

void configure_debug_log(std::optional<fs::path> path, bool enabled) {
  auto& rt = runtime();
  std::lock_guard<std::mutex> lock(rt.mutex);
  rt.path = std::move(path);
  rt.enabled = enabled;
}

std::uint64_t debug_log_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch yields 0 instead of a wrapped value.
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const auto whole = static_cast<std::uint64_t>(secs.count());
  if (whole > std::numeric_limits<std::uint64_t>::max() / 1000) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  const std::uint64_t ms = whole * 1000;
  // For 1.5 s since the epoch: whole is 1, ms is 1000, frac is 500, and the result is 1500.
  const auto frac = static_cast<std::uint64_t>(nanos) / 1'000'000;
  if (ms > std::numeric_limits<std::uint64_t>::max() - frac) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return ms + frac;
}

boost::system::result<fs::path, BackupPathError> backup_path(const fs::path& path, int n) {
  // The last component, ignoring trailing separators and "." components; a root, "." or ".."
  // there means the path names no file.
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string text = part.string();
    // Empty parts, which come from trailing separators, are skipped. A "." after the first part is
    // skipped too. A leading "." is kept, so that "." alone is refused below.
    if (text.empty() || (text == "." && !parts.empty())) continue;
    parts.push_back(text);
  }
  const bool absolute = path.is_absolute();
  // "/" gives parts ["/"] and is refused as a bare root. "logs/debug.log/" gives ["logs",
  // "debug.log"], and n = 3 yields "logs/debug.log.3".
  if (parts.empty() || parts.back() == "." || parts.back() == ".." ||
      (absolute && parts.size() == 1)) {
    return BackupPathError{"debug log path '" + path.string() + "' has no file name"};
  }
  fs::path backup;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) backup /= parts[i];
  backup /= parts.back() + "." + std::to_string(n);
  return {boost::system::in_place_value, std::move(backup)};
}

void append_log_line_to_configured_path(std::string_view line) {
  auto& rt = runtime();
  std::unique_lock<std::mutex> lock(rt.mutex, std::defer_lock);
  // A thread that is unwinding never waits for the mutex.
  if (std::uncaught_exceptions() > 0) {
    if (!lock.try_lock()) return;
  } else {
    lock.lock();
  }
  // Checked under the lock, so a concurrent configure_debug_log call takes effect either wholly
  // before or wholly after this append.
  if (!rt.enabled || !rt.path) return;
  if (auto failed = append_locked(*rt.path, line)) {
    // The failure is reported while the mutex is still held, and the line itself is lost.
    std::fprintf(stderr, "[%llu] failed to append debug log to %s: %s\n",
                 static_cast<unsigned long long>(debug_log_unix_ms()), rt.path->c_str(),
                 failed->message.c_str());
  }
}

void write_debug_log(std::string_view message) {
  // The facade record carries the bare message. Only the file line gets the timestamp prefix, so
  // message "x" at 1500 ms becomes "[1500] x".
  if (logging::enabled(logging::Level::Debug)) {
    logging::emit(logging::Level::Debug, kDebugLogTarget, message);
  }
  std::string line = "[" + std::to_string(debug_log_unix_ms()) + "] ";
  line.append(message);
  append_log_line_to_configured_path(line);
}

}  // namespace zarvo::capture_runtime
