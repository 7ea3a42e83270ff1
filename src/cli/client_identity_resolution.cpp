// Client identity resolution over an injected environment, so tests never set process variables.
#include "cli/client_identity_resolution.h"

#include <algorithm>

#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// The table order is the priority: the first marker variable that is set decides. Several
// variables share a label, and inferred_agent_labels collapses the repeats.
constexpr AgentMarker kAgentMarkers[] = {
    {"CLAUDECODE", "Claude Code"},     {"CLAUDE_CODE", "Claude Code"},
    {"CURSOR_TRACE_ID", "Cursor"},     {"CODEX_CI", "Codex"},
    {"CODEX_MANAGED_BY_BUN", "Codex"}, {"CODEX_MANAGED_PACKAGE_ROOT", "Codex"},
    {"CODEX_SANDBOX", "Codex"},        {"CODEX_THREAD_ID", "Codex"},
    {"OPENCODE", "OpenCode"},          {"OPENCODE_PID", "OpenCode"},
    {"PI_CODING_AGENT", "PI"},
};

std::optional<std::string> variable(const BrokerEnvironment& environment, std::string_view name) {
  // An environment without a lookup function behaves as if no variable were set.
  if (!environment.variable) return std::nullopt;
  return environment.variable(name);
}

// A named variable whose value is valid UTF-8 and a valid label, as an identity from the
// environment; anything else is passed over.
std::optional<BrokerClientIdentity> identity_from_variable(const BrokerEnvironment& environment,
                                                           std::string_view name) {
  const auto value = variable(environment, name);
  // A bad value skips to the next source instead of failing the command.
  if (!value || text::find_utf8_fault(*value)) return std::nullopt;
  auto identity = BrokerClientIdentity::create(*value, BrokerClientIdentitySource::Env);
  if (!identity) return std::nullopt;
  return std::move(*identity);
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const AgentMarker> agent_markers() { return kAgentMarkers; }

// A linear search keeps the first-appearance order: the 11 markers give 5 labels, "Claude Code",
// "Cursor", "Codex", "OpenCode", "PI".
std::vector<std::string_view> inferred_agent_labels() {
  std::vector<std::string_view> labels;
  for (const AgentMarker& marker : kAgentMarkers) {
    if (std::find(labels.begin(), labels.end(), marker.label) == labels.end()) {
      labels.push_back(marker.label);
    }
  }
  return labels;
}

CliResult<BrokerClientIdentity> resolve_identity(const std::optional<std::string>& client,
                                                 const BrokerEnvironment& environment) {
  if (client) {
    auto identity = BrokerClientIdentity::create(*client, BrokerClientIdentitySource::Explicit);
    // Unlike an environment value, a rejected explicit name is an error rather than skipped.
    if (!identity) return usage_error("--client must contain a visible client name");
    return std::move(*identity);
  }
  if (auto identity = identity_from_variable(environment, "ZARVO_CLI_CLIENT")) {
    return std::move(*identity);
  }
  for (const AgentMarker& marker : kAgentMarkers) {
    // A marker counts by its presence alone, so even an empty value selects its label.
    if (!variable(environment, marker.variable)) continue;
    auto identity =
        BrokerClientIdentity::create(marker.label, BrokerClientIdentitySource::Inferred);
    // The label comes from the table, not from the user, so a failure here is reported as a broker
    // failure rather than a usage error.
    if (!identity) return broker_error(identity.error());
    return std::move(*identity);
  }
  if (auto identity = identity_from_variable(environment, "AI_AGENT")) {
    return std::move(*identity);
  }
  // Reached only when no option, variable or marker gave an identity.
  return BrokerClientIdentity::default_cli();
}

}  // namespace zarvo
