// A data request's place among the requests that may work at once. A request that waits on the
// desktop app (its socket, its start, the user's approval) does no work of this program meanwhile,
// so it gives its place up for the wait and takes one again before it goes on. The place also
// tells when nobody waits for the request's answer any more (the MCP client has gone): the request
// then asks the app nothing more and ends its wait on it, and its work in the capture index stops
// at the next check of its budget. The command line runs one request and has no places to share:
// there the place does nothing and is never abandoned.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <memory>

#include "sql/request_budget.h"

namespace zarvo {

class WorkPlace {
 public:
  virtual ~WorkPlace() = default;

  // Gives the place up; nothing when it is not held.
  virtual void give_up() {}
  // Returns once the request holds a place again; at once when it holds one, and at once without
  // one when the place is abandoned.
  virtual boost::asio::awaitable<void> take_again() { co_return; }
  // True once nobody waits for the request's answer any more; it stays so.
  virtual bool abandoned() const { return false; }
  // Returns once the place is abandoned, or as soon as the wait is cancelled (as the loser of a
  // race is); only the cancellation ends it where the place is never abandoned.
  virtual boost::asio::awaitable<void> until_abandoned() {
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
    boost::system::error_code cancelled;
    co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, cancelled));
  }
  // Uses up `budget`, that of a capture index the request opened, once the place is abandoned (at
  // once when it already is), so that the request's statements stop at their next check. The
  // place does not keep the budget alive.
  virtual void stop_when_abandoned(const std::shared_ptr<sql::RequestBudget>& /*budget*/) {}
};

}  // namespace zarvo
