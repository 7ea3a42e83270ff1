// The exchange on the program's async thread: each wait races a timer, and a read cut short by the
// notice timer keeps what it has read, so the second wait goes on with the same line.
#include "cli/authorization_exchange.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/result.hpp>
#include <boost/system/system_error.hpp>
#include <iostream>
#include <string>
#include <utility>
#include <variant>

#include "app_infra/brokered_access/app_directories.h"
#include "cli/authorization_verdict.h"
#include "cli/utf8_check.h"

namespace zarvo {

namespace {

namespace asio = boost::asio;
using asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;

constexpr auto kTupled = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kAppIdentifier = "app.zarvo";

CliError app_unavailable() { return CliError::with_fixed_message(CliErrorCode::AppUnavailable); }

// This process's own socket could not be made: a failure here, not the app's absence, so it keeps
// its reason and does not start the app.
CliError socket_failure(const boost::system::error_code& reason) {
  return CliError::of(CliErrorCode::BrokerOperationFailed,
                      "failed to open a socket to the Zarvo app: " + reason.message());
}

// A socket opened on `executor`, or why it could not be: the process has no descriptor left for
// it, or the reactor, which the first I/O object on the context starts and which needs descriptors
// of its own, could not start. Asio reports the latter by throwing from the socket's constructor.
boost::system::result<stream_protocol::socket> open_socket(const asio::any_io_executor& executor) {
  try {
    stream_protocol::socket socket(executor);
    boost::system::error_code error;
    socket.open(stream_protocol(), error);
    if (error) return error;
    return socket;
  } catch (const boost::system::system_error& error) {
    return error.code();
  }
}

// What the read gave: a line, or the end of the wait without one.
struct ReadOutcome {
  bool timed_out = false;
  boost::system::error_code error;
  std::size_t line_end = 0;  // bytes up to and including the line break
};

// Reads up to the first line break into `buffer`, racing a timer of `wait`. A read cut short keeps
// its bytes in `buffer`, where the next read finds them. A timer cancelled with the whole wait
// (the request's client has gone) has not expired: that is the timer's error, not a time-out.
asio::awaitable<ReadOutcome> read_line_within(stream_protocol::socket& socket, std::string& buffer,
                                              asio::steady_timer& timer,
                                              std::chrono::milliseconds wait) {
  timer.expires_after(wait);
  auto read = asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxVerdictLineBytes + 1),
                                     '\n', kTupled);
  auto expiry = timer.async_wait(kTupled);
  auto first = co_await (std::move(read) || std::move(expiry));
  if (first.index() == 1) {
    const auto& [expiry_error] = std::get<1>(first);
    if (expiry_error) co_return ReadOutcome{.error = expiry_error};
    co_return ReadOutcome{.timed_out = true};
  }
  const auto& [error, line_end] = std::get<0>(first);
  co_return ReadOutcome{.error = error, .line_end = line_end};
}

// read_verdict_line: the one response line, without its line break.
asio::awaitable<CliResult<std::string>> read_verdict_line(stream_protocol::socket& socket,
                                                          const CliAccessTimings& timings,
                                                          const NoticeWriter& write_notice) {
  asio::steady_timer timer(socket.get_executor());
  std::string buffer;
  ReadOutcome outcome = co_await read_line_within(socket, buffer, timer, timings.notice_after);
  if (outcome.timed_out) {
    write_notice(kApprovalNotice);
    outcome = co_await read_line_within(socket, buffer, timer, timings.answer_after_notice);
    if (outcome.timed_out) {
      co_return CliError::with_fixed_message(CliErrorCode::AuthorizationTimeout);
    }
  }
  std::string line;
  if (!outcome.error) {
    line = buffer.substr(0, outcome.line_end - 1);
  } else if (outcome.error == asio::error::eof) {
    line = std::move(buffer);  // the stream ended before a line break
  } else {
    co_return app_unavailable();
  }
  if (utf8_error(line)) co_return app_unavailable();
  co_return line;
}

}  // namespace

void write_notice_to_standard_error(std::string_view text) {
  std::cerr << text;
  std::cerr.flush();
}

std::optional<std::filesystem::path> authorization_socket_path(
    const BrokerEnvironment& environment) {
  auto dir = default_app_config_dir_for_identifier(kAppIdentifier, environment);
  if (!dir) return std::nullopt;
  return *dir / kCliAccessSocketName;
}

asio::awaitable<CliResult<std::optional<AuthorizationGrant>>> send_authorization_request(
    AuthorizationRequest request, std::filesystem::path socket_path, CliAccessTimings timings,
    NoticeWriter write_notice) {
  const auto executor = co_await asio::this_coro::executor;
  stream_protocol::endpoint endpoint;
  try {
    endpoint = stream_protocol::endpoint(socket_path.string());
  } catch (const boost::system::system_error&) {
    co_return app_unavailable();  // a path longer than a socket address holds
  }

  // The socket comes first: it starts the reactor, which the timers then share.
  auto opened = open_socket(executor);
  if (!opened) co_return socket_failure(opened.error());
  stream_protocol::socket socket = std::move(*opened);
  asio::steady_timer timer(executor, timings.connect);
  auto connect = socket.async_connect(endpoint, kTupled);
  auto expiry = timer.async_wait(kTupled);
  auto connected = co_await (std::move(connect) || std::move(expiry));
  if (connected.index() != 0 || std::get<0>(std::get<0>(connected))) co_return app_unavailable();

  auto json = authorization_request_json(request);
  if (!json) co_return json.error();
  const std::string line = *json + "\n";
  const auto [write_error, written] =
      co_await asio::async_write(socket, asio::buffer(line), kTupled);
  if (write_error || written == 0) co_return app_unavailable();

  auto verdict_line = co_await read_verdict_line(socket, timings, write_notice);
  if (!verdict_line) co_return verdict_line.error();
  auto response = parse_authorization_response(*verdict_line);
  if (!response) co_return app_unavailable();
  co_return authorization_result_for_response(request.request_id, *response);
}

}  // namespace zarvo
