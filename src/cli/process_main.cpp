// The runtime around the program's one task, and what the process needs before it starts: a
// reader that goes away must not kill it.
#include "cli/process_main.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_infra/brokered_access/broker_environment.h"
#include "cli/cli_error.h"
#include "cli/program.h"
#include "sql/thread_cache.h"

namespace zarvo {

namespace {

// The program's task ended by an exception that no step turned into an error value. Every step
// that can fail returns its error, so this is a last resort: one line on standard error and the
// status of a request that failed, instead of an abnormal end.
int report_escaped_failure(const std::exception_ptr& failure) {
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n", what.c_str());
  return cli_error_exit_status(CliErrorCode::BrokerOperationFailed);
}

}  // namespace

int run_process(int argc, char** argv, CommandPaths paths) {
  const sql::ThreadCache cache;
  // Writes to a reader that went away fail with EPIPE instead, and the program reports that with
  // one line and its own status.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  std::optional<boost::asio::io_context> runtime;
  try {
    runtime.emplace(1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    std::abort();
  }

  int status = 0;
  ProgramContext context{
      .environment = BrokerEnvironment::from_current_process(),
      .paths = std::move(paths),
  };
  // After a failure that escaped, the process ends at once: work the task left behind (a job on a
  // connection's thread, which posts its result back to the runtime) is neither waited for nor
  // left to outlive the runtime and the process's static state.
  boost::asio::co_spawn(*runtime, run_program(std::move(arguments), std::move(context)),
                        [&status](std::exception_ptr failure, int result) {
                          if (!failure) {
                            status = result;
                            return;
                          }
                          const int failed = report_escaped_failure(failure);
                          std::fflush(stderr);
                          std::_Exit(failed);
                        });
  runtime->run();
  return status;
}

}  // namespace zarvo
