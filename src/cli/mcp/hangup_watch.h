// Tells the async thread when nobody reads a descriptor any more, without writing to it: a pipe
// whose every reader has closed it, or a Unix socket whose peer has closed it, reports a hang-up
// (POLLERR for a pipe, POLLHUP for a socket). A TCP socket whose peer has closed reports nothing
// until it is written to: that write still succeeds and draws the peer's reset, which is then
// reported, and the next write fails.
// The MCP server watches its output this way from its start, so that the calls of a client that
// has gone, or that reads no more while it goes on writing, are not served on. A full pipe, a
// regular file, /dev/null and a socket whose peer only shut its writing side report nothing.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <thread>

namespace zarvo::mcp {

class HangupWatch {
 public:
  // Starts watching `fd`, which stays the caller's and open while this lives. `on_hangup` runs on
  // `executor` once the hang-up has come, and never after this is gone. When no watch can be
  // started (no pipe or thread left), nothing is reported; a regular file, which can never hang
  // up, is not watched at all.
  HangupWatch(boost::asio::any_io_executor executor, int fd, std::function<void()> on_hangup);
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;
  // Ends the watch and waits for its thread.
  ~HangupWatch();

 private:
  // Owned here alone; the report posted to the executor holds it weakly, so a report that comes
  // after this has gone finds nothing to run.
  std::shared_ptr<std::function<void()>> on_hangup_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zarvo::mcp
