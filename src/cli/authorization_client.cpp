// request_authorization and authorize_wider_access over the exchange of authorization_exchange.
#include "cli/authorization_client.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "app_infra/brokered_access/grant_window.h"
#include "cli/authorization_scope.h"

namespace zarvo {

namespace {

boost::asio::awaitable<CliResult<std::optional<AuthorizationGrant>>> send_once(
    const AuthorizationRequest& request, const std::optional<std::filesystem::path>& socket_path,
    const CliAccessServices& services) {
  // Every caller has resolved the same directory for the broker first, so a missing home is not
  // expected here; it counts as an app that cannot be reached.
  if (!socket_path) co_return CliError::with_fixed_message(CliErrorCode::AppUnavailable);
  auto exchange =
      send_authorization_request(request, *socket_path, services.timings, services.write_notice);
  co_return co_await std::move(exchange);
}

}  // namespace

boost::asio::awaitable<CliResult<std::optional<AuthorizationGrant>>> request_authorization(
    std::string command, BrokerClientIdentity identity, BrokerGrantScope minimum,
    BrokerGrantScope preferred, CliAccessContext context) {
  AuthorizationRequest request;
  request.request_id = context.services.new_request_id();
  request.client = {identity.label, std::string(client_identity_source_name(identity.source))};
  request.command = std::move(command);
  request.scope = {std::string(required_scope_label(minimum)),
                   std::string(required_scope_label(preferred))};
  request.created_at = authorization_created_at(context.clock());

  const auto socket_path = authorization_socket_path(context.environment);
  auto first_exchange = send_once(request, socket_path, context.services);
  auto first = co_await std::move(first_exchange);
  if (first || first.error().code != CliErrorCode::AppUnavailable) co_return first;
  // An exchange cut short by cancellation (nobody waits for the answer any more) reads as an app
  // that cannot be reached; it starts no app and sends nothing more.
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return first;
  context.services.launch_app(kDesktopAppBundleIdentifier);
  auto resend = send_once(request, socket_path, context.services);
  co_return co_await std::move(resend);
}

boost::asio::awaitable<CliResult<void>> authorize_wider_access(std::string command,
                                                               BrokerClientIdentity identity,
                                                               BrokeredCaptureRequest request,
                                                               bool wide,
                                                               CliAccessContext context) {
  const BrokerGrantScope needed = needed_scope_for(request, context.clock);
  const BrokerGrantScope minimum = wide ? needed : kLastDayScope;
  auto asking = request_authorization(std::move(command), std::move(identity), minimum, needed,
                                      std::move(context));
  auto granted = co_await std::move(asking);
  if (!granted) co_return granted.error();
  co_return verify_granted_scope(needed, *granted);
}

}  // namespace zarvo
