// The data-command path: the early window check, the first run, the one approval exchange, the
// second run, and the mapping of the answer to its data view.
#include "cli/data_command.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "app_infra/brokered_access/broker_time.h"
#include "cli/authorization_verdict.h"
#include "cli/command_paths.h"
#include "cli/data_views.h"
#include "cli/envelope.h"
#include "cli/speaker_json.h"

namespace zarvo {

namespace {

using Json = nlohmann::ordered_json;

// The identifier handed to BrokeredCaptureAccess::from_app_identifier; when building from it
// fails, the request ends as a broker error.
constexpr std::string_view kAppIdentifier = "app.zarvo";
constexpr std::string_view kAbandonedMessage = "nobody waits for the answer any more";

// Only search and timeline answers carry a clamp flag; every other kind counts as unclamped.
bool is_clamped(const BrokeredCaptureResponse& answer) {
  if (const auto* search = std::get_if<BrokerSearchResponse>(&answer.value)) {
    return search->scope_clamped;
  }
  if (const auto* timeline = std::get_if<BrokerTimelineResponse>(&answer.value)) {
    return timeline->scope_clamped;
  }
  return false;
}

// The approval failures after which a clamped answer in hand is printed instead.
bool clamped_answer_stands(CliErrorCode code) {
  // For these four codes a clamped answer already in hand is printed; any other failure of the
  // approval replaces it.
  return code == CliErrorCode::AuthorizationTimeout ||
         code == CliErrorCode::AuthorizationWindowClosed || code == CliErrorCode::AppUnavailable ||
         code == CliErrorCode::AuthorizationBusy;
}

// The data view of `answer` when its kind is the one `command_name` expects.
CliResult<Json> map_answer(std::string_view command_name, BrokeredCaptureResponse answer) {
  // A refusal is mapped before any check of the payload kind.
  if (const auto* refusal = answer.refusal()) return map_broker_response_error(refusal->message);
  try {
    // Builds a view only when the payload kind fits command_name; a mismatch, such as a timeline
    // answer to `search`, gives nullopt and the broker error below.
    auto view = std::visit(
        [&](auto& payload) -> std::optional<Json> {
          using Payload = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<Payload, BrokerSearchResponse>) {
            if (command_name == "search") return map_search_data(std::move(payload));
          } else if constexpr (std::is_same_v<Payload, BrokerShowTextResponse>) {
            if (command_name == "show-text") return show_text_data(std::move(payload));
          } else if constexpr (std::is_same_v<Payload, BrokerTimelineResponse>) {
            if (command_name == "timeline") return map_timeline_data(std::move(payload));
          } else if constexpr (std::is_same_v<Payload, BrokerSpeakersResponse>) {
            // Read by reference here, while the other kinds are moved into their mappers.
            if (command_name == "speakers") return speakers_response_json(payload);
          } else if constexpr (std::is_same_v<Payload, BrokerOpenInZarvoResponse>) {
            if (command_name == "open") return open_data(std::move(payload));
          }
          return std::nullopt;
        },
        answer.value);
    if (!view) return broker_error("unexpected " + std::string(command_name) + " response");
    return std::move(*view);
  } catch (const nlohmann::json::exception& error) {
    return output_serialization_error(error.what());
  }
}

// The outcome of an approval that nobody waits for any more. It never reaches anyone; it only
// ends the request before it asks the app or runs again.
CliError abandoned_error() { return broker_error(std::string(kAbandonedMessage)); }

// Waits for `approval` with `place` given up: the desktop app's socket, its start and the user's
// decision need no work of this program. An abandoned place asks the app nothing; one abandoned
// during the wait cancels the approval's wait on the app (its socket and timers), and the request
// goes no further, whatever the app answered. An approval cut short may end by asio's cancellation
// error instead of a value; that goes with the rest of it.
boost::asio::awaitable<CliResult<void>> approve_away_from_place(
    boost::asio::awaitable<CliResult<void>> approval, WorkPlace& place) {
  namespace asio = boost::asio;
  // A place already abandoned never starts the approval.
  if (place.abandoned()) co_return abandoned_error();
  // The place is given up for the whole wait and taken back below, before any result is looked at.
  place.give_up();
  const auto executor = co_await asio::this_coro::executor;
  // Races the approval against the place's abandonment; wait_for_one cancels whichever is still
  // running once the other finishes. order[0] is the index of the first to finish, failure the
  // approval's exception and outcome its result.
  auto [order, failure, outcome, abandoned_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(approval), asio::deferred),
          asio::co_spawn(executor, place.until_abandoned(), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_await place.take_again();
  // An approval that finished first by throwing rethrows here, after the place was taken back.
  if (order[0] == 0 && failure) std::rethrow_exception(failure);
  // If abandonment finished first, or the place is found abandoned once taken back, the approval's
  // outcome is dropped.
  if (order[0] != 0 || place.abandoned()) co_return abandoned_error();
  co_return outcome;
}

// Opens the capture index with `open` and hands its budget to `place`, so that the request's
// statements stop once the place is abandoned.
boost::asio::awaitable<AppResult<AppInfra>> open_for_place(CaptureIndexOpener open,
                                                           WorkPlace& place,
                                                           std::filesystem::path save_dir) {
  auto opening = open(std::move(save_dir));
  auto infra = co_await std::move(opening);
  // The budget is tied to the place only when the index opened; a failed open passes through
  // unchanged.
  if (infra) place.stop_when_abandoned(infra->database().budget);
  co_return infra;
}

// `parsed` lies after the clock's current instant, compared to the nanosecond.
bool after_now(const search::Timestamp& parsed, const BrokerClock& clock) {
  using namespace std::chrono;
  // Compares whole seconds first, then the sub-second part. Example: now at 10.5 s gives 10 s and
  // 500000000 ns, so a parsed 10 s plus 600000000 ns lies after it and 10 s plus 400000000 ns does
  // not.
  const auto now = clock();
  const auto now_seconds = floor<seconds>(now);
  const auto now_nanoseconds = duration_cast<nanoseconds>(now - now_seconds).count();
  const auto from_seconds = parsed.utc_seconds();
  return from_seconds > now_seconds ||
         (from_seconds == now_seconds && parsed.nanoseconds > now_nanoseconds);
}

}  // namespace

// Moves each field of the typed command into the matching broker request; the final branch turns
// every remaining alternative into an open request.
BrokeredCaptureRequest broker_request_for(DataCommand command) {
  return std::visit(
      [](auto&& args) -> BrokeredCaptureRequest {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, SearchArgs>) {
          return BrokerSearchRequest{std::move(args.query),   std::move(args.from),
                                     std::move(args.to),      args.limit,
                                     std::move(args.app),     std::move(args.window_title),
                                     std::move(args.url),     std::move(args.url_regex),
                                     std::move(args.speaker), std::move(args.cursor)};
        } else if constexpr (std::is_same_v<Args, TimelineArgs>) {
          return BrokerTimelineRequest{
              std::move(args.from),      std::move(args.to),           args.limit,
              std::move(args.app),       std::move(args.window_title), std::move(args.url),
              std::move(args.url_regex), std::move(args.speaker)};
        } else if constexpr (std::is_same_v<Args, SpeakersArgs>) {
          return BrokerSpeakersRequest{std::move(args.name), args.limit};
        } else if constexpr (std::is_same_v<Args, ShowTextArgs>) {
          return BrokeredCaptureRequest::ShowText{std::move(args.opaque_result_id)};
        } else {
          return BrokeredCaptureRequest::OpenInZarvo{std::move(args.opaque_result_id)};
        }
      },
      std::move(command));
}

// Only search and timeline carry a window; with no `from`, or one that does not parse, no message
// is produced and the request goes on to the broker.
std::optional<std::string_view> empty_window_message(const BrokeredCaptureRequest& request,
                                                     const BrokerClock& clock) {
  std::optional<std::string_view> from;
  std::optional<std::string_view> to;
  if (const auto* search = std::get_if<BrokerSearchRequest>(&request.value)) {
    if (search->from) from = *search->from;
    if (search->to) to = *search->to;
  } else if (const auto* timeline = std::get_if<BrokerTimelineRequest>(&request.value)) {
    from = timeline->from;
    to = timeline->to;
  }
  if (!from) return std::nullopt;
  const auto parsed_from = parse_rfc3339(*from);
  if (!parsed_from) return std::nullopt;
  // An unparsable `to` skips only the order check; the future check on `from` still runs. The
  // order check comes first, so a window that is both reversed and in the future reports the
  // order.
  if (to) {
    const auto parsed_to = parse_rfc3339(*to);
    if (parsed_to && search::instant_before(*parsed_to, *parsed_from)) return kFromAfterToMessage;
  }
  if (after_now(*parsed_from, clock)) return kFromInFutureMessage;
  return std::nullopt;
}

boost::asio::awaitable<CliResult<Json>> execute_data_request(
    std::string command_name, BrokerClientIdentity identity, BrokeredCaptureRequest request,
    bool allow_prompt, DataRequestServices services, WorkPlace& place) {
  // Built before services.broker is moved below, as is the clock copy.
  const CliAccessContext access{services.broker.environment, services.broker.clock,
                                services.cli_access};
  const BrokerClock clock = services.broker.clock;
  // Wraps the opener so every capture index opened for this request stops its statements once
  // place is abandoned; place is captured by reference and must outlive the broker.
  services.broker.open_capture_index = [open = std::move(services.broker.open_capture_index),
                                        &place](std::filesystem::path save_dir) {
    return open_for_place(open, place, std::move(save_dir));
  };
  auto broker =
      BrokeredCaptureAccess::from_app_identifier(kAppIdentifier, std::move(services.broker));
  if (!broker) co_return broker_error(broker.error());
  // A reversed window, or one starting in the future, is a usage error before any run against the
  // broker.
  if (auto message = empty_window_message(request, clock)) {
    co_return usage_error(std::string(*message));
  }

  // Set once an approval has been asked, so the answer check below never asks a second time for
  // the same request.
  bool asked = false;
  auto first_run = broker->execute_for_identity(identity, request);
  auto first = co_await std::move(first_run);
  if (!first) {
    CliError error = broker_error(first.error());
    // Only an answer outside the grant's scope leads to a prompt; every other failure, and any
    // failure without prompting, is final.
    if (!allow_prompt || error.code != CliErrorCode::OutsideGrantScope) co_return error;
    asked = true;
    auto approval = approve_away_from_place(
        authorize_wider_access(command_name, identity, request, true, access), place);
    auto approved = co_await std::move(approval);
    if (!approved) co_return approved.error();
    auto second_run = broker->execute_for_identity(identity, request);
    first = co_await std::move(second_run);
    // After an approval, a failing second run is final.
    if (!first) co_return broker_error(first.error());
  }
  BrokeredCaptureResponse answer = std::move(*first);

  const bool needs_auth = response_requires_authorization(answer);
  // An answer needing authorization or clamped by scope asks once, unless the first run already
  // led to an approval; then it is mapped as it stands.
  if ((needs_auth || is_clamped(answer)) && !asked) {
    if (!allow_prompt) {
      // Without prompting, a clamped answer is printed as it is, while one needing authorization
      // fails.
      if (needs_auth) co_return auth_required_error();
    } else {
      auto approval = approve_away_from_place(
          authorize_wider_access(command_name, identity, request, !needs_auth, access), place);
      auto approved = co_await std::move(approval);
      if (!approved) {
        // Example: a clamped answer whose approval timed out is still printed; the same timeout
        // for an answer needing authorization is returned as the error.
        if (needs_auth || !clamped_answer_stands(approved.error().code)) {
          co_return approved.error();
        }
      } else {
        // The approved second answer replaces the first; if it fails, the error is final.
        auto second_run = broker->execute_for_identity(identity, request);
        auto second = co_await std::move(second_run);
        if (!second) co_return broker_error(second.error());
        answer = std::move(*second);
      }
    }
  }
  co_return map_answer(command_name, std::move(answer));
}

boost::asio::awaitable<CliResult<void>> run_data_command_with(
    DataCommand command, std::string command_name, BrokerClientIdentity identity,
    std::optional<OutputFormat> format, bool no_prompt, DataRequestServices services,
    std::ostream& out) {
  // Lives across the whole await, since the opener wrapper and the approvals hold it by reference.
  WorkPlace alone;  // the command line runs one request
  auto execution =
      execute_data_request(command_name, identity, broker_request_for(std::move(command)),
                           !no_prompt, std::move(services), alone);
  auto outcome = co_await std::move(execution);
  // JSON unless a format was chosen, for success and error output alike.
  const OutputFormat chosen = format.value_or(OutputFormat::Json);
  if (outcome) co_return print_envelope(command_name, identity, chosen, std::move(*outcome), out);
  // The error is printed as a structured envelope, and the printer's result is returned.
  co_return print_structured_error(command_name, identity, chosen, outcome.error(), out);
}

boost::asio::awaitable<CliResult<void>> run_data_command(DataCommand command,
                                                         std::string command_name,
                                                         BrokerClientIdentity identity,
                                                         std::optional<OutputFormat> format,
                                                         bool no_prompt) {
  // Called with default services and without a stream, so the stream's default argument applies.
  auto run = run_data_command_with(std::move(command), std::move(command_name), std::move(identity),
                                   format, no_prompt, DataRequestServices{});
  co_return co_await std::move(run);
}

}  // namespace zarvo
