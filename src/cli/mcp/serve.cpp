// The command path of `mcp`. The server works on copies of the descriptors that are closed on
// exec, so no child it starts (the desktop app's launcher, the link opener) holds the client's
// pipes open after the server has gone. The copies share their open files with the originals, and
// the async reads and writes switch those to non-blocking mode; the modes are put back at the end,
// so that a terminal or pipe shared with standard error, or with the process that started us, is
// not left non-blocking. A standard stream that was closed when the process started is held by a
// descriptor that can be neither read nor written (cli/standard_streams.h), and the server refuses
// to start on it: it could neither hear its client nor answer it.
#include "cli/mcp/serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "cli/command_paths.h"
#include "cli/mcp/mcp_service.h"
#include "cli/mcp/zarvo_mcp.h"
#include "cli/standard_streams.h"
#include "sql/freed_memory.h"

namespace zarvo {

namespace {

// A close-on-exec copy of `fd`, or the system's error text.
boost::system::result<int, std::string> private_copy(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {boost::system::in_place_error, std::strerror(errno)};
  return copy;
}

// The status flags of `fd`, put back when this goes.
class FlagsKeeper {
 public:
  explicit FlagsKeeper(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {}
  FlagsKeeper(const FlagsKeeper&) = delete;
  FlagsKeeper& operator=(const FlagsKeeper&) = delete;
  ~FlagsKeeper() {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }

 private:
  int fd_;
  int flags_;
};

}  // namespace

boost::asio::awaitable<CliResult<void>> serve_on(BrokerClientIdentity identity, bool allow_prompt,
                                                 DataRequestServices services, int input_fd,
                                                 int output_fd) {
  const ZarvoMcp server(std::move(identity), allow_prompt, std::move(services));
  const FlagsKeeper input_flags(input_fd);
  const FlagsKeeper output_flags(output_fd);
  const auto input = private_copy(input_fd);
  if (!input) co_return broker_error("failed to open standard input: " + input.error());
  const auto output = private_copy(output_fd);
  if (!output) {
    ::close(*input);
    co_return broker_error("failed to open standard output: " + output.error());
  }
  auto service = mcp::serve_mcp(server, *input, *output);
  const auto outcome = co_await std::move(service);
  if (!outcome) co_return broker_error(outcome.error());
  co_return CliResult<void>();
}

boost::asio::awaitable<CliResult<void>> serve(BrokerClientIdentity identity, bool allow_prompt) {
  // What taking the copy of a closed descriptor would have given, before any request is read.
  const ClosedStandardStreams closed = closed_standard_streams();
  if (closed.input) {
    co_return broker_error(std::string("failed to open standard input: ") + std::strerror(EBADF));
  }
  if (closed.output) {
    co_return broker_error(std::string("failed to open standard output: ") + std::strerror(EBADF));
  }
  // The server lives as long as its client: what its calls free goes back to the system once it
  // has been idle for a while (sql/freed_memory.h).
  sql::prepare_allocator_for_serving();
  auto service = serve_on(std::move(identity), allow_prompt, DataRequestServices{}, STDIN_FILENO,
                          STDOUT_FILENO);
  co_return co_await std::move(service);
}

}  // namespace zarvo
