// A descriptor handed to the async thread's reactor, as a value: the reactor is started by the
// first descriptor handed to it, and starting it takes descriptors of its own (an epoll instance
// and an eventfd), which a process near its limit of open files may not have left.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/result.hpp>

namespace zarvo::mcp {

// `fd` as an async stream on `executor`, which then owns and closes it; or why the reactor could
// not start or take it ("Too many open files"), with `fd` still the caller's and open.
boost::system::result<boost::asio::posix::stream_descriptor> adopt_descriptor(
    const boost::asio::any_io_executor& executor, int fd);

}  // namespace zarvo::mcp
