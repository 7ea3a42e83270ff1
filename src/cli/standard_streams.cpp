// Holding the numbers of closed standard streams. A process may be started with descriptor 0, 1 or
// 2 closed; the first files it opens would then take those numbers, and a write meant for standard
// output or error would land in the grants file or the capture index. This runs before anything
// is opened, the engine's memory accounts included.
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarvo {

namespace {

constinit ClosedStandardStreams g_closed;

// The exit status when a closed stream cannot be held: EX_OSERR of sysexits.h.
constexpr int kHoldFailedStatus = 71;

// Spelled out, as a bool can be made from an error code as well.
boost::system::result<bool> system_error(int error) {
  return {boost::system::in_place_error, error, boost::system::system_category()};
}

bool hold_or_exit(int fd, const char* name) {
  const auto held = hold_if_closed(fd);
  if (held) return *held;
  // The stream's number could be taken by the program's own files: nothing may run.
  char line[160];
  const int size = std::snprintf(line, sizeof line, "failed to hold closed %s: %s\n", name,
                                 std::strerror(held.error().value()));
  if (size > 0) {
    [[maybe_unused]] const auto written =
        ::write(STDERR_FILENO, line, std::min(static_cast<std::size_t>(size), sizeof line - 1));
  }
  ::_exit(kHoldFailedStatus);
}

// Priority 101, the first one open to programs, runs ahead of every initializer without one, the
// installation of the engine's memory accounts among them.
[[gnu::constructor(101)]] void hold_closed_standard_streams() {
  g_closed.input = hold_or_exit(STDIN_FILENO, "standard input");
  g_closed.output = hold_or_exit(STDOUT_FILENO, "standard output");
  g_closed.error = hold_or_exit(STDERR_FILENO, "standard error");
}

}  // namespace

ClosedStandardStreams closed_standard_streams() { return g_closed; }

boost::system::result<bool> hold_if_closed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  // Without O_CLOEXEC: a program started from here finds the number taken as well, so that its
  // own files cannot take it either.
  const int held = ::open("/", O_PATH | O_DIRECTORY);
  if (held < 0) return system_error(errno);
  if (held == fd) return true;
  // A lower number was free too: the copy put at `fd` is not closed on exec either.
  const int placed = ::dup2(held, fd);
  const int error = errno;
  ::close(held);
  if (placed != fd) return system_error(error);
  return true;
}

}  // namespace zarvo
