// CliError: the one error value of the command-line tool. Each code has a fixed exit status and
// retryable flag; the entry writes the message to standard error and exits with the status.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// Every code, in the order of the code table.
enum class CliErrorCode {
  Usage,
  AuthorizationRequired,
  AuthorizationDenied,
  AuthorizationTimeout,
  AppUnavailable,
  OutsideGrantScope,
  AuthorizationWindowClosed,
  AccessBlocked,
  AuthorizationBusy,
  OnboardingRequired,
  AuthorizationInvalidRequest,
  AuthorizationUnsupportedVersion,
  BrokerOperationFailed,
  OutputSerializationFailed,
  ScopeNotGranted,
};

// The snake_case text of a code, as callers and the error envelope see it.
std::string_view cli_error_code_text(CliErrorCode code);
// The process exit status of a failure with this code.
std::uint8_t cli_error_exit_status(CliErrorCode code);
// Whether the same command, run again unchanged, may succeed.
bool cli_error_retryable(CliErrorCode code);
// The code's own message when the code has one fixed text; the other codes carry a text that the
// step making the error supplies.
std::optional<std::string_view> cli_error_fixed_message(CliErrorCode code);

struct CliError {
  // Not an aggregate: a bare text must not convert to an error, so that CliResult<std::string>
  // takes a text as its value.
  CliError() = default;
  CliError(std::string message_text, CliErrorCode error_code, bool is_retryable,
           std::uint8_t status)
      : message(std::move(message_text)),
        code(error_code),
        retryable(is_retryable),
        exit_status(status) {}

  std::string message;
  CliErrorCode code = CliErrorCode::BrokerOperationFailed;
  bool retryable = false;
  std::uint8_t exit_status = 20;

  // An error of `code` with the given message; the flag and status come from the code table.
  static CliError of(CliErrorCode code, std::string message);
  // An error of a code that has a fixed message, with that message.
  static CliError with_fixed_message(CliErrorCode code);

  std::string_view code_text() const { return cli_error_code_text(code); }

  friend bool operator==(const CliError&, const CliError&) = default;
};

template <class T>
using CliResult = boost::system::result<T, CliError>;

// The `usage` error (exit status 2, never retryable) with the given message.
CliError usage_error(std::string message);
// The `authorization_required` error with its fixed message.
CliError auth_required_error();
// A failure of the broker or of a task, classified by its display text: `outside_grant_scope` when
// the text ends with one of the broker's two outside-the-grant phrases, else
// `broker_operation_failed`. Never retryable.
CliError broker_error(std::string display_text);
CliError broker_error(const AppInfraError& error);
// A failure of an output writer, carrying the writer's own error text.
CliError output_serialization_error(std::string writer_text);

// Lets CliResult<T>::value() report a misuse; callers test the result before taking its value.
[[noreturn]] void throw_exception_from_error(const CliError& error,
                                             const boost::source_location& location);

}  // namespace zarvo
