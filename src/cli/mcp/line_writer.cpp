// One drain task at a time empties the queue, so a line's bytes go out contiguously even when the
// descriptor takes them in several writes. All of it runs on the one async thread: no lock.
#include "cli/mcp/line_writer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <utility>

namespace zarvo::mcp {

LineWriter::LineWriter(boost::asio::posix::stream_descriptor output,
                       std::function<void()> on_failure)
    : output_(std::move(output)),
      on_failure_(std::move(on_failure)),
      progress_(output_.get_executor()) {}

void LineWriter::write_line(std::string text) {
  if (failure_) return;
  text.push_back('\n');
  ++lines_queued_;
  pending_bytes_ += text.size();
  queue_.push_back(std::move(text));
  if (writing_) return;
  writing_ = true;
  boost::asio::co_spawn(output_.get_executor(), drain(), boost::asio::detached);
}

boost::asio::awaitable<void> LineWriter::drain() {
  while (!queue_.empty() && !failure_) {
    boost::system::error_code error;
    co_await boost::asio::async_write(
        output_, boost::asio::buffer(queue_.front()),
        boost::asio::redirect_error(boost::asio::use_awaitable, error));
    pending_bytes_ -= queue_.front().size();
    queue_.pop_front();
    if (error) {
      failure_ = error;
      queue_.clear();
      pending_bytes_ = 0;
      if (on_failure_) on_failure_();
    } else {
      ++lines_written_;
    }
    progress_.notify();
  }
  writing_ = false;
  progress_.notify();
}

boost::asio::awaitable<boost::system::error_code> LineWriter::flush() {
  while (writing_) co_await progress_.wait();
  co_return failure_;
}

boost::asio::awaitable<void> LineWriter::wait_until_pending_at_most(std::size_t limit) {
  while (pending_bytes_ > limit && !failure_) co_await progress_.wait();
}

}  // namespace zarvo::mcp
