// Holding the numbers of closed standard streams. A process may be started with descriptor 0, 1 or
// 2 closed; the first files it opens would then take those numbers, and a write meant for standard
// output or error would land in the grants file or the capture index. This runs before anything
// is opened, the engine's memory accounts included.
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zarvo {

namespace {

constinit ClosedStandardStreams g_closed;

// Holds `fd` with /dev/null opened with `mode` when `fd` is closed; whether it was closed. With
// the lower descriptors open, the opened one is `fd` itself.
bool hold_if_closed(int fd, int mode) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  const int held = ::open("/dev/null", mode);
  if (held == fd) return true;
  // Without /dev/null the stream's number cannot be kept from the program's own files.
  constexpr char kFailed[] = "Failed holding a closed standard stream with /dev/null\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
  std::abort();
}

// Priority 101, the first one open to programs, runs ahead of every initializer without one, the
// installation of the engine's memory accounts among them.
[[gnu::constructor(101)]] void hold_closed_standard_streams() {
  g_closed.input = hold_if_closed(STDIN_FILENO, O_WRONLY);
  g_closed.output = hold_if_closed(STDOUT_FILENO, O_RDONLY);
  g_closed.error = hold_if_closed(STDERR_FILENO, O_RDONLY);
}

}  // namespace

ClosedStandardStreams closed_standard_streams() { return g_closed; }

}  // namespace zarvo
