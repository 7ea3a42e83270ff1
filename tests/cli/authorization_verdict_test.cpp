// The verdict rules in their order, and how the broker's refusals become errors.
#include "cli/authorization_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

// The request id the CLI sent. Each response below either echoes it, leaves it empty, or names
// another request.
constexpr const char* kId = "11111111-2222-4333-8444-555555555555";

TEST(AuthorizationVerdict, RulesApplyInOrderAndTheFirstMatchDecides) {
  const AuthorizationGrant grant{"g1", "Agent", "last7Days", true};
  struct Case {
    std::string request_id;
    std::string decision;
    std::optional<std::string> reason;
    bool with_grant;
    std::optional<CliErrorCode> error;  // none: success with the response's grant
  };
  using C = CliErrorCode;
  // Rules, first match wins: an approval for this id succeeds, whatever its reason; a closed
  // denial with this id or an empty id means the window closed; any other id mismatch, including
  // an empty id on an approval, is app_unavailable; a `blocked` decision or reason means access is
  // blocked; other denials are plain denials; remaining reasons busy, invalidRequest,
  // onboardingRequired and unsupportedVersion get their own codes; everything else, including
  // wrong-case text, is app_unavailable.
  const Case cases[] = {
      {kId, "approved", std::nullopt, true, std::nullopt},
      {kId, "approved", std::nullopt, false, std::nullopt},
      // An approval's reason does not matter, not even "blocked".
      {kId, "approved", "blocked", true, std::nullopt},
      {"", "approved", std::nullopt, true, C::AppUnavailable},
      {"another-request", "approved", std::nullopt, true, C::AppUnavailable},
      {"another-request", "denied", "closed", false, C::AppUnavailable},
      {"another-request", "blocked", std::nullopt, false, C::AppUnavailable},
      {kId, "blocked", std::nullopt, false, C::AccessBlocked},
      {kId, "denied", "blocked", false, C::AccessBlocked},
      {kId, "pending", "blocked", false, C::AccessBlocked},
      {kId, "denied", std::nullopt, false, C::AuthorizationDenied},
      {kId, "denied", "closed", false, C::AuthorizationWindowClosed},
      {"", "denied", "closed", false, C::AuthorizationWindowClosed},
      {kId, "denied", "busy", false, C::AuthorizationDenied},
      {kId, "denied", "onboardingRequired", false, C::AuthorizationDenied},
      {kId, "later", "busy", false, C::AuthorizationBusy},
      {kId, "later", "invalidRequest", false, C::AuthorizationInvalidRequest},
      {kId, "later", "onboardingRequired", false, C::OnboardingRequired},
      {kId, "", "unsupportedVersion", false, C::AuthorizationUnsupportedVersion},
      {kId, "later", "closed", false, C::AppUnavailable},
      {kId, "later", std::nullopt, false, C::AppUnavailable},
      {kId, "Approved", std::nullopt, true, C::AppUnavailable},
      {kId, "DENIED", "Busy", false, C::AppUnavailable},
  };
  for (const Case& c : cases) {
    // The response starts without a grant and gets one only when the case asks, so success can
    // return either an empty or a filled grant.
    AuthorizationResponse response{1, c.request_id, c.decision, c.reason, std::nullopt};
    if (c.with_grant) response.grant = grant;
    const auto result = authorization_result_for_response(kId, response);
    const std::string label = c.request_id + "/" + c.decision + "/" + c.reason.value_or("-");
    if (!c.error) {
      ASSERT_TRUE(result) << label;
      // On success the result is exactly the response's grant, empty or not.
      EXPECT_EQ(*result, response.grant) << label;
      continue;
    }
    ASSERT_FALSE(result) << label;
    // Every failure must equal the code's fixed-message error, so no response text leaks into
    // these errors.
    EXPECT_EQ(result.error(), CliError::with_fixed_message(*c.error)) << label;
  }
}

TEST(AuthorizationVerdict, OnlyAFlaggedRefusalWithTheExactTextRequiresAuthorization) {
  const std::string text(kAuthorizationRequiredMessage);
  // Both conditions are required: the flag set and the text matching exactly. A trailing period, a
  // cleared flag, the outside-scope error or an auth-status value all fail.
  EXPECT_TRUE(response_requires_authorization(BrokerErrorResponse{text, true}));
  EXPECT_FALSE(response_requires_authorization(BrokerErrorResponse{text, false}));
  EXPECT_FALSE(response_requires_authorization(BrokerErrorResponse{text + ".", true}));
  EXPECT_FALSE(response_requires_authorization(outside_scope_error()));
  EXPECT_FALSE(response_requires_authorization(BrokerAuthStatus{text, 0, true}));
}

TEST(AuthorizationVerdict, RefusalTextsMapToAuthorizationRequiredOutsideGrantOrBrokerFailure) {
  struct Case {
    std::string message;
    CliErrorCode code;
    std::uint8_t status;
  };
  const std::string outside(kOutsideScopeMessage);
  // The exact authorization text becomes authorization_required. Text ending in the outside-scope
  // message becomes outside_grant_scope even with a prefix. Anything else, including a trailing
  // space, is a broker failure carrying the original text.
  const Case cases[] = {
      {std::string(kAuthorizationRequiredMessage), CliErrorCode::AuthorizationRequired, 10},
      {outside, CliErrorCode::OutsideGrantScope, 13},
      {"prefix: " + outside, CliErrorCode::OutsideGrantScope, 13},
      {outside + " ", CliErrorCode::BrokerOperationFailed, 20},
      {"invalid opaque result id", CliErrorCode::BrokerOperationFailed, 20},
  };
  for (const Case& c : cases) {
    const CliError error = map_broker_response_error(c.message);
    EXPECT_EQ(error.code, c.code) << c.message;
    EXPECT_EQ(error.exit_status, c.status) << c.message;
    // authorization_required swaps in its fixed message, so the input text is compared only for
    // the other codes.
    if (c.code != CliErrorCode::AuthorizationRequired) EXPECT_EQ(error.message, c.message);
  }
  // Passing the constant directly must give exactly the stock authorization_required error.
  EXPECT_EQ(map_broker_response_error(kAuthorizationRequiredMessage), auth_required_error());
}

}  // namespace
}  // namespace zarvo
