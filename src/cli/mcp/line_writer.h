// Writes whole lines to a byte stream (the MCP server's standard output) in the order they were
// handed over. Many tasks may hand over lines at once; each line is written completely before the
// next one starts, so two answers never interleave. The bytes not yet written are counted, so that
// whoever hands lines over can wait until the reader of the stream has taken enough of them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "cli/mcp/wake_signal.h"

namespace zarvo::mcp {

class LineWriter {
 public:
  // Writes `output` (descriptor_stream.h), which the writer closes. `on_failure` runs once, when a
  // write first fails.
  explicit LineWriter(boost::asio::posix::stream_descriptor output,
                      std::function<void()> on_failure = {});

  // Queues `text` and a line break. After a failed write, lines are dropped.
  void write_line(std::string text);

  // Waits until every queued line is written, or writing failed; the first failure, if any.
  boost::asio::awaitable<boost::system::error_code> flush();

  // Waits until at most `limit` bytes wait to be written, or writing failed.
  boost::asio::awaitable<void> wait_until_pending_at_most(std::size_t limit);

  // The lines queued so far, and those of them written whole; the lines go out in that order.
  std::size_t lines_queued() const { return lines_queued_; }
  std::size_t lines_written() const { return lines_written_; }

 private:
  boost::asio::awaitable<void> drain();

  boost::asio::posix::stream_descriptor output_;
  std::function<void()> on_failure_;
  std::deque<std::string> queue_;
  std::size_t pending_bytes_ = 0;  // the lines in queue_, line breaks included
  std::size_t lines_queued_ = 0;
  std::size_t lines_written_ = 0;
  bool writing_ = false;
  boost::system::error_code failure_;
  // Notified whenever a line has been written, and when writing stops.
  WakeSignal progress_;
};

}  // namespace zarvo::mcp
