// The process entry around the program's task: a failure that escapes the task, which no step of
// the program lets happen, still ends the process with one line and a status of its own.
#include "cli/process_main.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <stdexcept>

namespace zarvo {
namespace {

boost::asio::awaitable<void> wait_forever() {
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                  boost::asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

// A server that leaves work behind, which is never done, and then throws.
boost::asio::awaitable<CliResult<void>> serve_then_throw(BrokerClientIdentity /*identity*/,
                                                         bool /*allow_prompt*/) {
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor, wait_forever(),
                        boost::asio::detached);
  throw std::runtime_error("epoll: Too many open files");
  co_return CliResult<void>();
}

TEST(ProcessMain, AFailureThatEscapesTheProgramEndsItWithOneLineAndStatus20) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CommandPaths paths;
  paths.mcp = serve_then_throw;
  char program[] = "zarvo";
  char client_option[] = "--client";
  char client[] = "Agent";
  char command[] = "mcp";
  char* argv[] = {program, client_option, client, command, nullptr};
  EXPECT_EXIT(std::exit(run_process(4, argv, paths)), ::testing::ExitedWithCode(20),
              "^epoll: Too many open files\n$");
}

}  // namespace
}  // namespace zarvo
