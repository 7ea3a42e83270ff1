// A place where a task of the one async thread waits until another task says that something it
// watches has changed. Every wait ends at the next notify(); the waiter then looks at its
// condition again, so a notify that nobody waits for is simply lost.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <utility>

namespace zarvo::mcp {

class WakeSignal {
 public:
  // The timer never expires: only notify() ends a wait, and it leaves the expiry alone, so that
  // several waiters never cancel each other.
  explicit WakeSignal(boost::asio::any_io_executor executor)
      : timer_(std::move(executor), boost::asio::steady_timer::time_point::max()) {}

  void notify() { timer_.cancel(); }

  boost::asio::awaitable<void> wait() {
    boost::system::error_code ended;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ended));
  }

 private:
  boost::asio::steady_timer timer_;
};

}  // namespace zarvo::mcp
