// Writes whole lines to a byte stream (the MCP server's standard output) in the order they were
// handed over. Many tasks may hand over lines at once; each line is written completely before the
// next one starts, so two answers never interleave.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <functional>
#include <string>

namespace zarvo::mcp {

class LineWriter {
 public:
  // Writes the open descriptor `fd`, which the writer takes over and closes. `on_failure` runs
  // once, when a write first fails.
  LineWriter(boost::asio::any_io_executor executor, int fd, std::function<void()> on_failure = {});

  // Queues `text` and a line break. After a failed write, lines are dropped.
  void write_line(std::string text);

  // Waits until every queued line is written, or writing failed; the first failure, if any.
  boost::asio::awaitable<boost::system::error_code> flush();

 private:
  boost::asio::awaitable<void> drain();

  boost::asio::posix::stream_descriptor output_;
  std::function<void()> on_failure_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  boost::system::error_code failure_;
  // Waited on by flush(); cancelled whenever the queue runs empty.
  boost::asio::steady_timer drained_;
};

}  // namespace zarvo::mcp
