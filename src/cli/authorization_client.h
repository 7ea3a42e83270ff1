// Asking the desktop app for a grant: one request, sent again once after starting the app when it
// could not be reached, and the check that the granted scope covers what a data request needs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_environment.h"
#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grant_scope.h"
#include "cli/authorization_exchange.h"
#include "cli/authorization_records.h"
#include "cli/cli_error.h"
#include "platform/app_launcher.h"

namespace zarvo {

// The desktop app's bundle identifier, by which the launcher starts it.
inline constexpr std::string_view kDesktopAppBundleIdentifier = "app.zarvo";

// What approval requests take from the process besides its environment and clock; tests replace
// any of it.
struct CliAccessServices {
  CliAccessTimings timings;
  std::function<std::string()> new_request_id = new_authorization_request_id;
  platform::AppLauncher launch_app = platform::default_app_launcher();
  NoticeWriter write_notice = write_notice_to_standard_error;
};

struct CliAccessContext {
  BrokerEnvironment environment = BrokerEnvironment::from_current_process();  // finds the socket
  BrokerClock clock = system_broker_clock();  // `createdAt`, and the age of a request's start
  CliAccessServices services;
};

// Builds one request (a fresh id, the identity's display label and source name, `command`, the
// two scopes by their wire names, `createdAt` now) and sends it. When the app is unavailable, it
// is started once and the same request (same id and `createdAt`) is sent once more; that second
// outcome is the result, a second `app_unavailable` included. Any other outcome of the first
// exchange is the result at once, and so is the first when the request was cancelled meanwhile:
// no app is started for a request nobody waits for. Success carries the approval's grant, or none.
boost::asio::awaitable<CliResult<std::optional<AuthorizationGrant>>> request_authorization(
    std::string command, BrokerClientIdentity identity, BrokerGrantScope minimum,
    BrokerGrantScope preferred, CliAccessContext context);

// Asks for the scope `request` needs (needed_scope_for) as the preferred scope, with that scope
// also as the minimum when `wide` (the client's grant is too narrow) and the last day otherwise
// (the client has none), then checks the granted scope with verify_granted_scope.
boost::asio::awaitable<CliResult<void>> authorize_wider_access(std::string command,
                                                               BrokerClientIdentity identity,
                                                               BrokeredCaptureRequest request,
                                                               bool wide, CliAccessContext context);

}  // namespace zarvo
