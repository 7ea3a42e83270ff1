// The data-command path shared by the command line and the MCP server: one broker request for one
// client, at most one approval asked of the desktop app, at most one run more, and the answer as
// its data view. The command line prints the outcome as one envelope.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/brokered_capture_access.h"
#include "app_infra/brokered_access/client_identity.h"
#include "cli/authorization_client.h"
#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/output_format.h"
#include "cli/work_place.h"

namespace zarvo {

inline constexpr std::string_view kFromAfterToMessage = "--from must not be later than --to";
inline constexpr std::string_view kFromInFutureMessage =
    "--from is in the future, and nothing is recorded after now";

// What a data request takes from the process. The broker's environment and clock also serve the
// approval exchange (the socket's directory, `createdAt`, the age of the request's start).
struct DataRequestServices {
  BrokerServices broker;
  CliAccessServices cli_access;
};

// The broker request of a data command, its fields moved over unchanged.
BrokeredCaptureRequest broker_request_for(DataCommand command);

// For a search with `from`, and a timeline: kFromAfterToMessage when `to` parses and lies before
// `from`, kFromInFutureMessage when `from` lies after now. Nothing otherwise, also when `from` does
// not parse (the broker reports that).
std::optional<std::string_view> empty_window_message(const BrokeredCaptureRequest& request,
                                                     const BrokerClock& clock);

// Runs `request` for `identity` through the broker of "app.zarvo" and returns the data view of its
// answer for `command_name` ("search", "timeline", "speakers", "show-text" or "open"). When the
// client has no grant, or its answer came back clamped, or the window lies wholly outside its
// grant, and `allow_prompt` holds, the desktop app is asked once; after an approval the request
// runs once more and that answer is mapped whatever it is. If the approval cannot be had because
// the app is unreachable, busy, timed out or closed without a decision, a clamped answer in hand
// is mapped instead. Without `allow_prompt`, a client without a grant gets
// `authorization_required` and a clamped answer is mapped as it is. The request gives `place` up
// while it waits on the desktop app and takes it again before it goes on; once `place` is
// abandoned, the request asks the app nothing more, ends its wait on it and does not run again,
// and the statements of a run under way stop at their next check of its budget, which ends that
// run with the budget's error, unaudited. `place` outlives the call.
boost::asio::awaitable<CliResult<nlohmann::ordered_json>> execute_data_request(
    std::string command_name, BrokerClientIdentity identity, BrokeredCaptureRequest request,
    bool allow_prompt, DataRequestServices services, WorkPlace& place);

// run_data_command with the given services and output stream: execute_data_request with
// prompting unless `no_prompt`, printed to `out` as one envelope in `format` (JSON when absent):
// the data envelope on success, else the error envelope, whose error (or the printer's own
// failure in its place) is returned.
boost::asio::awaitable<CliResult<void>> run_data_command_with(
    DataCommand command, std::string command_name, BrokerClientIdentity identity,
    std::optional<OutputFormat> format, bool no_prompt, DataRequestServices services,
    std::ostream& out = std::cout);

}  // namespace zarvo
