// The command paths of a build that does not carry them yet: each command that parses fails with
// `broker_operation_failed` saying so. The access commands and the MCP server replace these bodies
// one by one.
#include <utility>

#include "cli/command_paths.h"

namespace zarvo {

namespace {

CliError not_available(std::string_view command) {
  return broker_error("the " + std::string(command) + " command is not available in this build");
}

}  // namespace

boost::asio::awaitable<CliResult<void>> run_access_command(AccessCommand /*command*/,
                                                           BrokerClientIdentity /*identity*/,
                                                           bool /*no_prompt*/) {
  co_return not_available("access");
}

}  // namespace zarvo
