// A data request's place among the requests that may work at once. A request that waits on the
// desktop app (its socket, its start, the user's approval) does no work of this program meanwhile,
// so it gives its place up for the wait and takes one again before it goes on. The command line
// runs one request and has no places to share: there the place does nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zarvo {

class WorkPlace {
 public:
  virtual ~WorkPlace() = default;

  // Gives the place up; nothing when it is not held.
  virtual void give_up() {}
  // Returns once the request holds a place again; at once when it holds one.
  virtual boost::asio::awaitable<void> take_again() { co_return; }
};

}  // namespace zarvo
