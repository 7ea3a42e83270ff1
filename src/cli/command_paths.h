// The three paths that `run` hands a parsed command to: the data commands, `access`, and the MCP
// server. Each runs on the program's one async thread and returns success or its CliError.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "app_infra/brokered_access/client_identity.h"
#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/output_format.h"

namespace zarvo {

// Runs a data command for the client and prints its one envelope itself; a failure it returns has
// already been printed as an error envelope. `command_name` is the envelope's `command`.
boost::asio::awaitable<CliResult<void>> run_data_command(DataCommand command,
                                                         std::string command_name,
                                                         BrokerClientIdentity identity,
                                                         std::optional<OutputFormat> format,
                                                         bool no_prompt);

// Runs `access` and its subcommand; prints plain text lines on success and nothing on failure.
boost::asio::awaitable<CliResult<void>> run_access_command(AccessCommand command,
                                                           BrokerClientIdentity identity,
                                                           bool no_prompt);

// Serves MCP on standard input and output until the client closes its input.
boost::asio::awaitable<CliResult<void>> serve(BrokerClientIdentity identity, bool allow_prompt);

// The paths as values, so that the dispatcher can be run against stand-ins. By default they are
// the three functions above.
struct CommandPaths {
  std::function<boost::asio::awaitable<CliResult<void>>(
      DataCommand, std::string, BrokerClientIdentity, std::optional<OutputFormat>, bool)>
      data = run_data_command;
  std::function<boost::asio::awaitable<CliResult<void>>(AccessCommand, BrokerClientIdentity, bool)>
      access = run_access_command;
  std::function<boost::asio::awaitable<CliResult<void>>(BrokerClientIdentity, bool)> mcp = serve;
};

}  // namespace zarvo
