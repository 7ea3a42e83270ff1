// CliError: the code table (text, exit status, retryable flag, fixed message) and the
// classification of broker failures by the end of their display text.
#include "cli/cli_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

struct CodeCase {
  CliErrorCode code;
  const char* text;
  int exit_status;
  bool retryable;
  // A null here means the code has no fixed message and the caller supplies the text.
  const char* fixed_message;  // null when the maker supplies the text
};

// Exit statuses run 2, then 10 to 22, with 10 shared by required and denied. Only required,
// timeout, app_unavailable, window_closed and busy are retryable.
const CodeCase kCodes[] = {
    {CliErrorCode::Usage, "usage", 2, false, nullptr},
    {CliErrorCode::AuthorizationRequired, "authorization_required", 10, true,
     "CLI Access approval is required."},
    {CliErrorCode::AuthorizationDenied, "authorization_denied", 10, false,
     "CLI Access approval was denied."},
    {CliErrorCode::AuthorizationTimeout, "authorization_timeout", 11, true,
     "CLI Access approval timed out."},
    {CliErrorCode::AppUnavailable, "app_unavailable", 12, true, "Zarvo app is unavailable."},
    {CliErrorCode::OutsideGrantScope, "outside_grant_scope", 13, false, nullptr},
    {CliErrorCode::AuthorizationWindowClosed, "authorization_window_closed", 14, true,
     "The Zarvo access approval closed without a decision."},
    {CliErrorCode::AccessBlocked, "access_blocked", 15, false,
     "Zarvo access for this client is blocked. Only Zarvo can lift it: Settings -> Data -> "
     "Access."},
    {CliErrorCode::AuthorizationBusy, "authorization_busy", 16, true,
     "Zarvo is already showing another access approval. Answer it, then run this again."},
    {CliErrorCode::OnboardingRequired, "onboarding_required", 17, false,
     "Zarvo onboarding is not finished. Open Zarvo, complete setup, then run this again."},
    {CliErrorCode::AuthorizationInvalidRequest, "authorization_invalid_request", 18, false,
     "Zarvo rejected the access request as malformed."},
    {CliErrorCode::AuthorizationUnsupportedVersion, "authorization_unsupported_version", 19, false,
     "This zarvo CLI speaks a request version the Zarvo app does not. Update both to the same "
     "release."},
    {CliErrorCode::BrokerOperationFailed, "broker_operation_failed", 20, false, nullptr},
    {CliErrorCode::OutputSerializationFailed, "output_serialization_failed", 21, false, nullptr},
    {CliErrorCode::ScopeNotGranted, "scope_not_granted", 22, false, nullptr},
};

TEST(CliErrorCodes, EveryCodeCarriesItsTextStatusRetryableFlagAndFixedMessage) {
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.text);
    // CliError::of keeps the given text even for codes that have a fixed message. Only
    // with_fixed_message uses the table text.
    const CliError error = CliError::of(c.code, "some text");
    EXPECT_EQ(error.code_text(), c.text);
    EXPECT_EQ(error.exit_status, c.exit_status);
    EXPECT_EQ(error.retryable, c.retryable);
    EXPECT_EQ(error.message, "some text");
    if (c.fixed_message) {
      EXPECT_EQ(cli_error_fixed_message(c.code), std::optional<std::string_view>(c.fixed_message));
      EXPECT_EQ(CliError::with_fixed_message(c.code).message, c.fixed_message);
    } else {
      EXPECT_EQ(cli_error_fixed_message(c.code), std::nullopt);
    }
  }
}

TEST(CliErrorCodes, UsageIsNeverRetryableAndExitsWithTwo) {
  // The message passes through unchanged. The code alone fixes exit status 2 and the non-retryable
  // flag.
  const CliError error = usage_error("--client must contain a visible client name");
  EXPECT_EQ(error.code, CliErrorCode::Usage);
  EXPECT_EQ(error.message, "--client must contain a visible client name");
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.exit_status, 2);
}

TEST(CliErrorCodes, AuthorizationRequiredIsRetryableWithItsFixedMessage) {
  const CliError error = auth_required_error();
  EXPECT_EQ(error.code_text(), "authorization_required");
  EXPECT_EQ(error.message, "CLI Access approval is required.");
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.exit_status, 10);
}

struct BrokerCase {
  const char* name;
  std::string text;
  CliErrorCode code;
};

// A text counts as outside the grant scope only when it ends in one of two exact phrases. Case, a
// trailing character, a suffix after the phrase or a shortened phrase all drop it to
// broker_operation_failed.
const BrokerCase kBrokerTexts[] = {
    {"range text alone", "requested broker time range is outside the grant scope",
     CliErrorCode::OutsideGrantScope},
    {"result text alone", "result is unavailable or outside the grant scope",
     CliErrorCode::OutsideGrantScope},
    {"prefixed range text",
     "invalid search request: requested broker time range is outside the grant scope",
     CliErrorCode::OutsideGrantScope},
    {"one character appended", "result is unavailable or outside the grant scope.",
     CliErrorCode::BrokerOperationFailed},
    {"text in the middle", "result is unavailable or outside the grant scope: id 4",
     CliErrorCode::BrokerOperationFailed},
    {"different case", "Result is unavailable or outside the grant Scope",
     CliErrorCode::BrokerOperationFailed},
    {"cut short", "outside the grant scope", CliErrorCode::BrokerOperationFailed},
    {"authorization refusal",
     "Zarvo UI authorization is required before brokered capture access is available",
     CliErrorCode::BrokerOperationFailed},
    {"empty text", "", CliErrorCode::BrokerOperationFailed},
};

TEST(BrokerError, ClassifiesByTheEndOfTheWholeDisplayTextAndIsNeverRetryable) {
  for (const auto& c : kBrokerTexts) {
    SCOPED_TRACE(c.name);
    const CliError error = broker_error(c.text);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.text);
    // The exit status follows the code alone: 13 for outside the scope, 20 otherwise.
    EXPECT_EQ(error.exit_status, c.code == CliErrorCode::OutsideGrantScope ? 13 : 20);
    EXPECT_FALSE(error.retryable);
  }
}

TEST(BrokerError, TakesTheDisplayTextOfAnAppInfraErrorWithItsVariantPrefix) {
  // The match runs on the full display text, including the variant prefix, so a prefixed range
  // message still ends in the outside-scope phrase.
  const CliError outside = broker_error(AppInfraError::InvalidSearchRequest(
      "requested broker time range is outside the grant scope"));
  EXPECT_EQ(outside.code, CliErrorCode::OutsideGrantScope);
  EXPECT_EQ(outside.message,
            "invalid search request: requested broker time range is outside the grant scope");

  const CliError failed = broker_error(AppInfraError::Json("expected value at line 1 column 1"));
  EXPECT_EQ(failed.code, CliErrorCode::BrokerOperationFailed);
  // Display text is the variant's prefix, a colon and a space, then the inner message.
  EXPECT_EQ(failed.message, "json error: expected value at line 1 column 1");
}

}  // namespace
}  // namespace zarvo
