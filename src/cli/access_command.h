// `zarvo access`: the client's standing grants, a grant asked of the desktop app, the coding agents
// recognised without --client, and blocking a client. Plain text lines on standard output, never
// the capture index and never an audit event.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grants_file.h"
#include "cli/authorization_records.h"
#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/data_command.h"

namespace zarvo {

// "- {label}: {state}, {scope} (last used {time})": the state "blocked" or "active", the scope
// word of the stored window ("last-day", "last-7-days" or "all-retained").
std::string access_status_line(const BrokerGrant& grant);

// "CLI Access approved: {client label} can read {scope word} until you block it in Settings.",
// the scope's wire name shown as its command-line word (any other text unchanged).
std::string access_request_approved_line(const AuthorizationGrant& grant);

// The outcome of `access revoke {client}`, naming the client as typed: blocked now, already
// blocked (a listed grant has its normalized label, ASCII letters compared without case), or
// without access.
std::string access_block_line(std::string_view client, bool changed,
                              const std::vector<BrokerGrant>& grants);

// run_access_command with the process services (the broker's environment and clock also find the
// desktop app's socket) and the output stream given. Everything is written to `out` only once the
// subcommand has succeeded; a failure writes nothing there.
boost::asio::awaitable<CliResult<void>> run_access_command_with(AccessCommand command,
                                                                BrokerClientIdentity identity,
                                                                bool no_prompt,
                                                                DataRequestServices services,
                                                                std::ostream& out = std::cout);

}  // namespace zarvo
