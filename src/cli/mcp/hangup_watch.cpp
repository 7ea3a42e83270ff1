// The watch is a thread of its own blocked in poll(2) on the descriptor and on a stop pipe: the
// async thread's reactor does not report a hang-up alone on every system, and poll does. A pipe's
// write end is never readable, and POLLOUT is not asked for, so the poll ends only for a hang-up,
// an error or the stop. POLLHUP is asked for although POSIX reports it unasked: some systems
// watch only for the events named.
#include "cli/mcp/hangup_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace zarvo::mcp {

namespace {

// How long a report that found no memory waits before it is tried again.
constexpr int kRetryMs = 10;

// Waits until `fd` hangs up (true) or `stop` becomes readable (false).
bool wait_for_hangup(int fd, int stop) {
  for (;;) {
    pollfd watched[2] = {{fd, POLLHUP, 0}, {stop, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

// Whether `stop` becomes readable within `ms`.
bool stopped_within(int stop, int ms) {
  pollfd watched{stop, POLLIN, 0};
  return ::poll(&watched, 1, ms) > 0;
}

// Posts the report of a hang-up to `executor`; false when there was no memory to post it in.
bool posted(const boost::asio::any_io_executor& executor,
            const std::weak_ptr<std::function<void()>>& report) {
  try {
    boost::asio::post(executor, [report] {
      if (const auto on_hangup = report.lock()) (*on_hangup)();
    });
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

HangupWatch::HangupWatch(boost::asio::any_io_executor executor, int fd,
                         std::function<void()> on_hangup)
    : on_hangup_(std::make_shared<std::function<void()>>(std::move(on_hangup))) {
  // A regular file never hangs up: no thread waits on it.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return;
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  std::weak_ptr<std::function<void()>> report = on_hangup_;
  try {
    thread_ = std::thread([executor = std::move(executor), fd, stop = stop_[0], report] {
      if (!wait_for_hangup(fd, stop)) return;
      // A report that finds no memory is tried again until it is posted or the watch ends: an
      // exception that left the thread would end the process.
      while (!posted(executor, report)) {
        if (stopped_within(stop, kRetryMs)) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread: the descriptor is not watched.
  }
}

HangupWatch::~HangupWatch() {
  if (thread_.joinable()) {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
  }
  for (const int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace zarvo::mcp
