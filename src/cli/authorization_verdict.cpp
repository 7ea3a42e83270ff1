// The verdict rules, applied in their order: the first that matches decides.
#include "cli/authorization_verdict.h"

#include <string>

namespace zarvo {

namespace {

// Each code passed here has a fixed message in the code table, so every verdict carries that table
// text.
CliError fixed(CliErrorCode code) { return CliError::with_fixed_message(code); }

}  // namespace

CliResult<std::optional<AuthorizationGrant>> authorization_result_for_response(
    std::string_view request_id, const AuthorizationResponse& response) {
  // An empty id passes this test, so a refusal without an id still decides by its decision or
  // reason; only an approval is rejected for lacking one.
  if (!response.request_id.empty() && response.request_id != request_id) {
    return fixed(CliErrorCode::AppUnavailable);
  }
  if (response.decision == "approved") {
    if (response.request_id.empty()) return fixed(CliErrorCode::AppUnavailable);
    // The grant is passed on as sent, possibly none, in the optional form that
    // verify_granted_scope takes.
    return response.grant;
  }
  // Tested before "denied", so a denial whose reason is "blocked" becomes `access_blocked`.
  if (response.decision == "blocked" || response.reason == "blocked") {
    return fixed(CliErrorCode::AccessBlocked);
  }
  if (response.decision == "denied") {
    // A missing reason compares unequal to "closed", so it is a plain denial.
    return fixed(response.reason == "closed" ? CliErrorCode::AuthorizationWindowClosed
                                             : CliErrorCode::AuthorizationDenied);
  }
  // This is reached for any decision besides the three handled above.
  if (response.reason == "busy") return fixed(CliErrorCode::AuthorizationBusy);
  if (response.reason == "invalidRequest") return fixed(CliErrorCode::AuthorizationInvalidRequest);
  if (response.reason == "onboardingRequired") return fixed(CliErrorCode::OnboardingRequired);
  if (response.reason == "unsupportedVersion") {
    return fixed(CliErrorCode::AuthorizationUnsupportedVersion);
  }
  return fixed(CliErrorCode::AppUnavailable);
}

bool response_requires_authorization(const BrokeredCaptureResponse& response) {
  const BrokerErrorResponse* refusal = response.refusal();
  // Unlike map_broker_response_error, this also requires the refusal flag.
  return refusal != nullptr && refusal->refused &&
         refusal->message == kAuthorizationRequiredMessage;
}

CliError map_broker_response_error(std::string_view message) {
  if (message == kAuthorizationRequiredMessage) return auth_required_error();
  return broker_error(std::string(message));
}

}  // namespace zarvo
