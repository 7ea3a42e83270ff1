// One CLI Access exchange: connect to the desktop app's Unix socket, write one request line, and
// read one response line while the app shows the approval to the user. When the answer is slow,
// the user is told on standard error that an approval is waiting.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app_infra/brokered_access/broker_environment.h"
#include "cli/authorization_records.h"
#include "cli/cli_error.h"

namespace zarvo {

inline constexpr std::string_view kCliAccessSocketName = "cli-access.sock";
inline constexpr std::string_view kApprovalNotice =
    "CLI Access approval required. Opening Zarvo...\n";
// A response line longer than this (without its line break) is not read further: the answer
// counts as unusable, and a peer on the socket cannot make the program hold an unbounded line.
inline constexpr std::size_t kMaxVerdictLineBytes = std::size_t{1} << 20;

// The waits of one exchange. The program always uses these defaults; tests shorten them.
struct CliAccessTimings {
  // Until the connection is made.
  std::chrono::milliseconds connect{2'000};
  // From the start of the read until the notice is written.
  std::chrono::milliseconds notice_after{400};
  // From the notice until the answer counts as timed out.
  std::chrono::milliseconds answer_after_notice{120'000};
};

// Writes the waiting notice for the user.
using NoticeWriter = std::function<void(std::string_view text)>;

// Writes to the process's standard error and flushes it.
void write_notice_to_standard_error(std::string_view text);

// `cli-access.sock` in the app configuration directory, found by the same rule as the broker's:
// ZARVO_APP_CONFIG_DIR as it is, otherwise "Library/Application Support/app.zarvo" below the
// home directory. Nothing when no home directory is known.
std::optional<std::filesystem::path> authorization_socket_path(
    const BrokerEnvironment& environment);

// One exchange over one connection, closed when it ends. A socket that this process cannot open
// (no descriptor left for it, or for the async reactor that the first socket starts) is
// `broker_operation_failed` with that reason: a failure here, not the app's absence. A connection
// that cannot be made within `timings.connect` (no socket, refused, a path too long for a socket)
// is `app_unavailable`, and so is a failed or empty write. The reply line is awaited for
// `timings.notice_after`; then the notice is written once and the same line awaited
// `timings.answer_after_notice` more, after which the result is `authorization_timeout`. A read
// failure, a line longer than kMaxVerdictLineBytes, bytes that are not UTF-8, or a line (also an
// empty one at the end of the stream) that is not a valid response is `app_unavailable`; a valid
// one decides as authorization_result_for_response. Cancelled (its caller's client has gone), the
// exchange ends its wait at once, without the notice.
boost::asio::awaitable<CliResult<std::optional<AuthorizationGrant>>> send_authorization_request(
    AuthorizationRequest request, std::filesystem::path socket_path, CliAccessTimings timings,
    NoticeWriter write_notice);

}  // namespace zarvo
