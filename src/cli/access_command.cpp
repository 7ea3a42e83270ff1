// The four access subcommands. Each builds the broker handle first, so that every one of them,
// including those that never use it, fails alike when no app configuration directory is found.
// The grants file is reached only through the handle, the desktop app only through the approval
// client.
#include "cli/access_command.h"

#include <utility>
#include <variant>

#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/brokered_access/brokered_capture_access.h"
#include "cli/authorization_client.h"
#include "cli/authorization_scope.h"
#include "cli/client_identity_resolution.h"
#include "cli/command_paths.h"

namespace zarvo {

namespace {

// Used to find the app configuration directory for the broker handle. It is the same string as the
// bundle identifier the launcher uses.
constexpr std::string_view kAppIdentifier = "app.zarvo";
// Sent as the request's `command` field.
constexpr std::string_view kAccessRequestCommand = "access request";

// Converts the app's wire scope names to command-line words. Unknown names pass through as
// received.
std::string_view approved_scope_word(std::string_view wire_name) {
  if (wire_name == "allRetained") return "all-retained";
  if (wire_name == "last7Days") return "last-7-days";
  if (wire_name == "lastDay") return "last-day";
  return wire_name;
}

// Only AllRetained reaches the return below the switch, and so does any value outside the listed
// cases.
BrokerGrantScope preferred_scope(AccessScope scope) {
  switch (scope) {
    case AccessScope::LastDay:
      return kLastDayScope;
    case AccessScope::Last7Days:
      return kLast7DaysScope;
    case AccessScope::AllRetained:
      break;
  }
  return BrokerGrantScope::AllRetainedHistory{};
}

CliResult<std::string> status_text(const BrokeredCaptureAccess& broker, const AccessStatus& status,
                                   const BrokerClientIdentity& identity) {
  // Reads the grants file anew on each status call.
  const auto file = broker.list_grants();
  if (!file) return broker_error(file.error());
  std::string text = "Client: " + identity.label + " (" +
                     std::string(client_identity_source_name(identity.source)) + ")\n";
  bool listed = false;
  for (const auto& grant : file->grants) {
    // Unless all clients are asked for, only grants whose normalized label equals this client's
    // are listed. Blocked grants are listed too.
    if (!status.all_clients && grant.normalized_label != identity.normalized_label) continue;
    text += access_status_line(grant) + "\n";
    listed = true;
  }
  // With nothing listed, one line replaces the list. It ends "for this client" only when the list
  // was filtered.
  if (!listed) {
    text += "CLI Access: none" + std::string(status.all_clients ? "" : " for this client") +
            ". Run a data command to ask for it.\n";
  }
  return text;
}

boost::asio::awaitable<CliResult<std::string>> request_text(AccessRequest request,
                                                            BrokerClientIdentity identity,
                                                            bool no_prompt,
                                                            DataRequestServices services) {
  // With prompting off, fails before any socket is opened or app started.
  if (no_prompt) co_return auth_required_error();
  // Takes the broker's environment and clock, so the socket is looked for in the same
  // configuration directory as the grants.
  CliAccessContext context{services.broker.environment, services.broker.clock, services.cli_access};
  auto exchange =
      request_authorization(std::string(kAccessRequestCommand), std::move(identity), kLastDayScope,
                            preferred_scope(request.scope), std::move(context));
  const auto grant = co_await std::move(exchange);
  if (!grant) co_return grant.error();
  // A success that carries no grant still reports approval, without a client or scope.
  if (!*grant) co_return std::string("CLI Access approved.\n");
  co_return access_request_approved_line(**grant) + "\n";
}

std::string known_clients_text() {
  std::string text = "Auto-detected clients:\n";
  for (const auto label : inferred_agent_labels()) text += "- " + std::string(label) + "\n";
  return text + "Use --client <name> or ZARVO_CLI_CLIENT for unlisted clients.\n";
}

CliResult<std::string> revoke_text(const BrokeredCaptureAccess& broker,
                                   const AccessRevoke& revoke) {
  // The result says whether the block changed anything. The grants are then reread to tell
  // "already blocked" from "no access".
  const auto changed = broker.block_client(revoke.client);
  if (!changed) return broker_error(changed.error());
  const auto file = broker.list_grants();
  if (!file) return broker_error(file.error());
  return access_block_line(revoke.client, *changed, file->grants) + "\n";
}

}  // namespace

std::string access_status_line(const BrokerGrant& grant) {
  // Only the blocked flag decides the state word; the time of last use is formatted by
  // format_broker_unix_ms.
  const std::string state = grant.blocked ? "blocked" : "active";
  const std::string joined = state + ", " + std::string(scope_command_line_name(grant.scope));
  return "- " + grant.label + ": " + joined + " (last used " +
         format_broker_unix_ms(grant.last_used_at_unix_ms) + ")";
}

std::string access_request_approved_line(const AuthorizationGrant& grant) {
  return "CLI Access approved: " + grant.client_label + " can read " +
         std::string(approved_scope_word(grant.scope)) + " until you block it in Settings.";
}

std::string access_block_line(std::string_view client, bool changed,
                              const std::vector<BrokerGrant>& grants) {
  const std::string name(client);
  // `changed` alone decides this outcome; the grant list is not consulted.
  if (changed)
    return "Blocked " + name + ". Re-enable it in Zarvo under Settings -> Data -> Access.";
  // A label that does not normalize skips the search and is reported as having no access.
  if (const auto normalized = normalize_client_label(client)) {
    for (const auto& grant : grants) {
      // A matching grant whose block changed nothing was already blocked.
      if (grant_matches_label(grant, *normalized)) {
        return name +
               " is already blocked. Re-enable it in Zarvo under Settings -> Data -> Access.";
      }
    }
  }
  return name + " has no access to block.";
}

boost::asio::awaitable<CliResult<void>> run_access_command_with(AccessCommand command,
                                                                BrokerClientIdentity identity,
                                                                bool no_prompt,
                                                                DataRequestServices services,
                                                                std::ostream& out) {
  // A broker failure ends the command before any subcommand runs or anything is written.
  const auto broker = BrokeredCaptureAccess::from_app_identifier(kAppIdentifier, services.broker);
  if (!broker) co_return broker_error(broker.error());
  CliResult<std::string> text = std::string();
  if (const auto* status = std::get_if<AccessStatus>(&command)) {
    text = status_text(*broker, *status, identity);
  } else if (const auto* request = std::get_if<AccessRequest>(&command)) {
    // Identity and services are moved into the request, since this branch is their last use.
    auto asking = request_text(*request, std::move(identity), no_prompt, std::move(services));
    text = co_await std::move(asking);
  } else if (std::holds_alternative<AccessKnownClients>(command)) {
    text = known_clients_text();
  } else {
    // Every other alternative is taken to be a revoke. std::get throws std::bad_variant_access if
    // the command holds an alternative not tested above.
    text = revoke_text(*broker, std::get<AccessRevoke>(command));
  }
  // An error from any branch is returned with nothing written to `out`.
  if (!text) co_return text.error();
  out << *text;
  co_return CliResult<void>();
}

boost::asio::awaitable<CliResult<void>> run_access_command(AccessCommand command,
                                                           BrokerClientIdentity identity,
                                                           bool no_prompt) {
  // Default services, so the real environment, clock, launcher and standard error are used, with
  // output on std::cout.
  auto run = run_access_command_with(std::move(command), std::move(identity), no_prompt,
                                     DataRequestServices{});
  co_return co_await std::move(run);
}

}  // namespace zarvo
