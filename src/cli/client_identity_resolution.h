// Which client the program acts for, decided once before any command runs: `--client`, then
// ZARVO_CLI_CLIENT, then the first coding-agent marker variable that is set, then AI_AGENT, then
// the default identity.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/broker_environment.h"
#include "app_infra/brokered_access/client_identity.h"
#include "cli/cli_error.h"

namespace zarvo {

// An environment variable that a coding agent sets for the programs it runs, and the client
// label it stands for.
struct AgentMarker {
  std::string_view variable;
  std::string_view label;
};

// The marker variables in the order they are tried.
std::span<const AgentMarker> agent_markers();

// The labels of the marker table without repeats, in the order they first appear.
std::vector<std::string_view> inferred_agent_labels();

// Only `--client` can fail: a name without a visible character is the `usage` error "--client
// must contain a visible client name". A ZARVO_CLI_CLIENT or AI_AGENT value that is not valid
// UTF-8 or not a valid label is passed over; a marker variable counts whatever its value.
CliResult<BrokerClientIdentity> resolve_identity(const std::optional<std::string>& client,
                                                 const BrokerEnvironment& environment);

}  // namespace zarvo
