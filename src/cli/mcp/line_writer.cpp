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

LineWriter::LineWriter(boost::asio::any_io_executor executor, int fd,
                       std::function<void()> on_failure)
    : output_(executor, fd), on_failure_(std::move(on_failure)), drained_(executor) {}

void LineWriter::write_line(std::string text) {
  if (failure_) return;
  text.push_back('\n');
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
    queue_.pop_front();
    if (error) {
      failure_ = error;
      queue_.clear();
      if (on_failure_) on_failure_();
    }
  }
  writing_ = false;
  drained_.cancel();
}

boost::asio::awaitable<boost::system::error_code> LineWriter::flush() {
  while (writing_) {
    drained_.expires_at(boost::asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await drained_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
  co_return failure_;
}

}  // namespace zarvo::mcp
