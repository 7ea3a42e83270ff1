// The whole run of `zarvo` on its async runtime: parse the command line, resolve the client, run
// the command, and write the outcome. The process environment and the command paths come in.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_environment.h"
#include "cli/command_paths.h"

namespace zarvo {

// The exit status when standard output could not be written (a closed pipe, a full disk) and
// nothing else failed: EX_IOERR of sysexits.h, apart from every CliError status.
inline constexpr int kStandardOutputFailedStatus = 74;

struct ProgramContext {
  BrokerEnvironment environment;
  CommandPaths paths;
};

// Returns the process exit status. Help and version go to standard output (status 0), every
// other parse outcome to standard error (status 2). A failure after parsing writes its message and
// a line break to standard error and ends with its status. When standard output cannot be
// written, a run that otherwise succeeded writes one line saying so and why ("failed to write
// standard output: No space left on device") and ends with status 74.
boost::asio::awaitable<int> run_program(std::vector<std::string> arguments, ProgramContext context);

}  // namespace zarvo
