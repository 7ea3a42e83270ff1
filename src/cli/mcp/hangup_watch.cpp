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
#include <system_error>
#include <utility>

namespace zarvo::mcp {

namespace {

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
      boost::asio::post(executor, [report] {
        if (const auto on_hangup = report.lock()) (*on_hangup)();
      });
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
