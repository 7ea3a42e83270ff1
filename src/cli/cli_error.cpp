// The code table of CliError and its general constructors. Each row holds the code's text, exit
// status, retryable flag and, where the code has one, its fixed user-visible message.
#include "cli/cli_error.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace zarvo {
namespace {

struct CodeRow {
  CliErrorCode code;
  std::string_view text;
  std::uint8_t exit_status;
  bool retryable;
  std::string_view fixed_message;  // empty when the maker supplies the text
};

// Rows in the order of CliErrorCode, so a code indexes its own row.
constexpr std::array<CodeRow, 15> kCodeTable{{
    {CliErrorCode::Usage, "usage", 2, false, ""},
    {CliErrorCode::AuthorizationRequired, "authorization_required", 10, true,
     "CLI Access approval is required."},
    {CliErrorCode::AuthorizationDenied, "authorization_denied", 10, false,
     "CLI Access approval was denied."},
    {CliErrorCode::AuthorizationTimeout, "authorization_timeout", 11, true,
     "CLI Access approval timed out."},
    {CliErrorCode::AppUnavailable, "app_unavailable", 12, true, "Zarvo app is unavailable."},
    {CliErrorCode::OutsideGrantScope, "outside_grant_scope", 13, false, ""},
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
    {CliErrorCode::BrokerOperationFailed, "broker_operation_failed", 20, false, ""},
    {CliErrorCode::OutputSerializationFailed, "output_serialization_failed", 21, false, ""},
    {CliErrorCode::ScopeNotGranted, "scope_not_granted", 22, false, ""},
}};

constexpr bool table_in_code_order() {
  for (std::size_t i = 0; i < kCodeTable.size(); ++i) {
    if (static_cast<std::size_t>(kCodeTable[i].code) != i) return false;
  }
  return true;
}
static_assert(table_in_code_order(), "a code must index its own row");

const CodeRow& row_of(CliErrorCode code) { return kCodeTable[static_cast<std::size_t>(code)]; }

// The broker's two refusal texts for a request or result beyond the client's grant. Other layers
// may prefix them ("invalid search request: ..."), so they are matched as suffixes.
constexpr std::string_view kOutsideGrantRangeText =
    "requested broker time range is outside the grant scope";
constexpr std::string_view kOutsideGrantResultText =
    "result is unavailable or outside the grant scope";

}  // namespace

std::string_view cli_error_code_text(CliErrorCode code) { return row_of(code).text; }

std::uint8_t cli_error_exit_status(CliErrorCode code) { return row_of(code).exit_status; }

bool cli_error_retryable(CliErrorCode code) { return row_of(code).retryable; }

std::optional<std::string_view> cli_error_fixed_message(CliErrorCode code) {
  const auto& row = row_of(code);
  if (row.fixed_message.empty()) return std::nullopt;
  return row.fixed_message;
}

CliError CliError::of(CliErrorCode code, std::string message) {
  const auto& row = row_of(code);
  return CliError{std::move(message), code, row.retryable, row.exit_status};
}

CliError CliError::with_fixed_message(CliErrorCode code) {
  const auto& row = row_of(code);
  // A code without a fixed message is never made here; its code text keeps the message non-empty.
  return of(code, std::string(row.fixed_message.empty() ? row.text : row.fixed_message));
}

CliError usage_error(std::string message) {
  return CliError::of(CliErrorCode::Usage, std::move(message));
}

CliError auth_required_error() {
  return CliError::with_fixed_message(CliErrorCode::AuthorizationRequired);
}

CliError broker_error(std::string display_text) {
  const std::string_view text = display_text;
  const bool outside =
      text.ends_with(kOutsideGrantRangeText) || text.ends_with(kOutsideGrantResultText);
  return CliError::of(
      outside ? CliErrorCode::OutsideGrantScope : CliErrorCode::BrokerOperationFailed,
      std::move(display_text));
}

CliError broker_error(const AppInfraError& error) { return broker_error(error.message()); }

CliError output_serialization_error(std::string writer_text) {
  return CliError::of(CliErrorCode::OutputSerializationFailed, std::move(writer_text));
}

void throw_exception_from_error(const CliError& error, const boost::source_location&) {
  throw std::logic_error("unchecked CliError: " + error.message);
}

}  // namespace zarvo
