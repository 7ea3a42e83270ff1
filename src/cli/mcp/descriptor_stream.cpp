// Asio reports a reactor that cannot start by throwing from the constructor of the first I/O
// object on its context; the throw is caught here, at the one place where the server's streams are
// made, and the descriptor is taken over only once that has passed.
#include "cli/mcp/descriptor_stream.h"

#include <boost/system/system_error.hpp>
#include <utility>

namespace zarvo::mcp {

boost::system::result<boost::asio::posix::stream_descriptor> adopt_descriptor(
    const boost::asio::any_io_executor& executor, int fd) {
  try {
    boost::asio::posix::stream_descriptor stream(executor);
    boost::system::error_code error;
    stream.assign(fd, error);
    if (error) return error;
    return stream;
  } catch (const boost::system::system_error& error) {
    return error.code();
  }
}

}  // namespace zarvo::mcp
