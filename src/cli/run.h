// `run`: the dispatcher between a parsed command line and the path that carries the command out.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app_infra/brokered_access/client_identity.h"
#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/command_paths.h"

namespace zarvo {

// Hands the data commands to the data path with their command name, the `--format` value and
// the `--no-prompt` flag; `access` to the access path; `mcp` to the MCP server, which may prompt
// unless `--no-prompt` was given. `--format` with `access` or `mcp` is the `usage` error
// "--format is only supported for data commands", before the command's path is entered.
boost::asio::awaitable<CliResult<void>> run(Cli cli, BrokerClientIdentity identity,
                                            CommandPaths paths = {});

}  // namespace zarvo
