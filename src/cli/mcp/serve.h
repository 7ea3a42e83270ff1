// `zarvo mcp`: the MCP server on a pair of descriptors, for the command path `serve` (standard
// input and output) and for tests.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app_infra/brokered_access/client_identity.h"
#include "cli/cli_error.h"
#include "cli/data_command.h"

namespace zarvo {

// Serves ZarvoMcp for `identity` on `input_fd` and `output_fd` (both left open: the server works on
// close-on-exec copies of them) until the client closes its input or has gone (nobody reads the
// output any more). Either end after the handshake is success, with nothing to say; a kit failure
// (the input ended, or the client went, before the handshake; reading or writing failed otherwise)
// is `broker_operation_failed` with the kit's text.
boost::asio::awaitable<CliResult<void>> serve_on(BrokerClientIdentity identity, bool allow_prompt,
                                                 DataRequestServices services, int input_fd,
                                                 int output_fd);

}  // namespace zarvo
