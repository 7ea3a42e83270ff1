// The five tools: their fixed descriptions, their input schemas (generated from the parameter
// records once per process), the argument checks of `search` and `timeline`, and the one road of
// every call through the data-command path. The server holds only the identity, the prompting flag
// and the process services; nothing of one call is kept for the next. Each call counts among the
// work under way while it holds its place (counted_place.h).
#include "cli/mcp/zarvo_mcp.h"

#include <algorithm>
#include <utility>

#include "app_infra/db/engine_limits.h"
#include "cli/mcp/counted_place.h"
#include "cli/mcp/json_rpc.h"

namespace zarvo {

namespace {

// Each call at work holds its own capture index, whose engine memory its request's ceiling
// bounds; the process's ceiling is set above what the calls at work may hold together, so that a
// call within its own ceiling never fails for the memory of the calls beside it.
static_assert(mcp::kMaxToolCallsAtOnce * db::EngineLimits{}.request_memory <
              db::EngineLimits{}.engine_memory);

using Json = nlohmann::ordered_json;

// Sent in the initialize answer's server info together with the version below.
constexpr std::string_view kServerName = "zarvo";
constexpr std::string_view kServerVersion = "0.1.0";

// Sent verbatim as the tool description; it tells the client how to read `turns`,
// `speakerCoverage` and `scopeClamped` in the result.
constexpr std::string_view kSearchDescription =
    "Search the user's captured screen text and audio transcripts. Returns snippets with "
    "opaque result ids; use show_text for the full text behind a result and open to reveal "
    "it in the Zarvo app. Pass `speaker` (a handle from the speakers tool) to get only what "
    "one person said, their words included as `turns` — absent on a matched result when the "
    "voice was heard but no words could be attributed to it (overlapped speech), never a "
    "claim they were silent. An `id` names the recording, not the match, so one `id` can "
    "appear twice in a page with different `spanStartMs`; dedupe on (`id`, `spanStartMs`), "
    "never on `id` alone. `spanStartMs`/`spanEndMs` and `turns` timestamps are "
    "media-relative while `startedAt`/`endedAt` are wall-clock, so they can disagree by a "
    "few hundred ms — not an error. A speaker-filtered response also carries "
    "`speakerCoverage`: `recordingsWithUnnamedVoices` (recordings holding a voice nobody has "
    "named — any could be this person, and labeling that voice in Zarvo brings the recording "
    "into reach) and `recordingsWithoutSpeakerData` (recordings where speaker detection "
    "found nothing at all, which no speaker filter can ever reach). Either count above zero "
    "makes the answer PARTIAL: say what you could attribute, and never report an empty or "
    "short filtered result as proof the person said nothing. `scopeClamped: true` means the "
    "user's access permission does not reach as far back as `from` asked and these results "
    "cover a SHORTER window than requested — `requiredScope` names the access that would "
    "cover it; say so rather than reporting the window as empty.";

constexpr std::string_view kTimelineDescription =
    "List the user's capture activity intervals between two RFC3339 timestamps. Pass "
    "`speaker` (a handle from the speakers tool) for when one person was talking; matching "
    "intervals carry that speaker's words as `turns`, absent when the voice was heard but no "
    "words could be attributed to it — never a claim they were silent. That response also "
    "carries `speakerCoverage` (`recordingsWithUnnamedVoices` + "
    "`recordingsWithoutSpeakerData`) counting audio the filter could not check, so either "
    "count above zero makes the answer PARTIAL rather than proof the person was silent. "
    "`scopeClamped: true` means the user's access permission does not reach as far back as "
    "`from` asked and these intervals cover a SHORTER window than requested — "
    "`requiredScope` names the access that would cover it; say so rather than reporting the "
    "window as empty.";

constexpr std::string_view kSpeakersDescription =
    "List who was heard in the user's audio, longest-speaking first, each with the opaque "
    "handle that search and timeline take as `speaker`. A `person` handle is one human, "
    "stable across recordings; a `voice` handle is one voice inside ONE capture session, not "
    "a person — a session is a continuous sitting and recordings are capped at 5 minutes, so "
    "filtering on one `voice` handle returns every consecutive recording in that sitting, "
    "and the same human gets an unrelated handle in the next one. Never store a `voice` "
    "handle or treat two of them as the same human. `truncated` means this is not everyone; "
    "narrow with `name`.";

constexpr std::string_view kShowTextDescription =
    "Fetch the full captured text behind a search result id. Audio results also list the "
    "speakers heard, each named only when the user assigned that voice to a person or it was "
    "recognized (with a confidence), plus `turns` saying who said which words. Missing "
    "`turns` means the words could NOT be attributed — never that nobody spoke; the text is "
    "still there.";

constexpr std::string_view kOpenDescription =
    "Open a result in the Zarvo app so the user can view it.";

// initialize_answer picks this text or the next according to `allow_prompt_`.
constexpr std::string_view kPromptingInstructions =
    "Brokered read access to the user's Zarvo screen and audio capture history. The first "
    "call may pause while the user approves access in the Zarvo app.";

constexpr std::string_view kNoPromptInstructions =
    "Brokered read access to the user's Zarvo screen and audio capture history. This server "
    "was started with --no-prompt: calls without an existing access permission fail instead "
    "of asking the user. Settings -> Data -> Access only blocks and unblocks tools Zarvo has "
    "already seen, so a first permission is granted by running `zarvo access request` in a "
    "terminal as this tool (same --client name or agent environment). Report that and stop; "
    "retrying without it cannot succeed.";

// Every refusal here (arguments that fail to decode, conflicting filters, an unknown tool name)
// carries the invalid-params code.
mcp::RpcError invalid_params(std::string_view message) {
  return mcp::RpcError{mcp::kInvalidParams, std::string(message)};
}

// A failed call as its tool result: the message, a blank and the code in parentheses.
mcp::CallToolResult failure_result(const CliError& failure) {
  // A message "x" with code text "y" becomes "x (y)", with the error flag set to true.
  return mcp::CallToolResult{failure.message + " (" + std::string(failure.code_text()) + ")", true};
}

// The filter checks of `search` and `timeline`: a text counts as given when its key carried a
// string, empty or not.
std::optional<mcp::RpcError> filter_conflict(const auto& params) {
  // The url check comes first, so a call giving url, url_regex and speaker together reports the
  // url message. An empty string counts as given, so `url: ""` alongside `url_regex` is refused.
  if (params.url && params.url_regex) return invalid_params(kUrlFiltersExclusiveMessage);
  if (params.speaker && (params.app || params.window_title || params.url || params.url_regex)) {
    return invalid_params(kSpeakerWithScreenFilterMessage);
  }
  return std::nullopt;
}

using Prepared = std::variant<mcp::ToolRun, mcp::RpcError>;

// Decodes `arguments` into the tool's record and applies the tool's operation to it; a decoding
// failure is refused before the operation is applied.
template <class Record>
Prepared decode_then(const ZarvoMcp* server, std::string_view arguments,
                     Prepared (ZarvoMcp::*operation)(Record) const) {
  auto record = decode_params<Record>(arguments);
  // For example, "failed to deserialize parameters: missing field `query`".
  if (!record) return invalid_params(std::string(kDeserializeFailurePrefix) + record.error());
  return (server->*operation)(std::move(*record));
}

// Adapts the run's CallToolResult awaitable to the ToolCallOutcome type that ToolRun must return.
boost::asio::awaitable<mcp::ToolCallOutcome> outcome_of(
    boost::asio::awaitable<mcp::CallToolResult> run) {
  co_return co_await std::move(run);
}

// The run of `request` as `command_name`. The run is copied for every call of it, and each call
// hands ZarvoMcp::run copies of the request and the name.
mcp::ToolRun run_of(const ZarvoMcp* server, BrokeredCaptureRequest request,
                    std::string command_name) {
  // `server` is captured as a raw pointer, so the ZarvoMcp must outlive every run. The closure is
  // not mutable, so `request` and `command_name` are const inside it and are copied into run's
  // by-value parameters, which lets the same closure run more than once.
  return [server, request = std::move(request), command_name = std::move(command_name)](
             WorkPlace& place) { return outcome_of(server->run(request, command_name, place)); };
}

template <class Record>
mcp::ToolDefinition tool(std::string_view name, std::string_view description) {
  // The schema reference comes from the per-record cache and is copied into each definition.
  return mcp::ToolDefinition{std::string(name), std::string(description),
                             tool_input_schema<Record>()};
}

}  // namespace

ZarvoMcp::ZarvoMcp(BrokerClientIdentity identity, bool allow_prompt, DataRequestServices services)
    : identity_(std::move(identity)), allow_prompt_(allow_prompt), services_(std::move(services)) {}

mcp::InitializeAnswer ZarvoMcp::initialize_answer() const {
  mcp::InitializeAnswer answer;
  // Only the `tools` capability is advertised, as an empty object.
  answer.capabilities = Json::object();
  answer.capabilities["tools"] = Json::object();
  answer.server_info = {std::string(kServerName), std::string(kServerVersion)};
  answer.instructions = std::string(allow_prompt_ ? kPromptingInstructions : kNoPromptInstructions);
  return answer;
}

std::vector<mcp::ToolDefinition> ZarvoMcp::tool_router() const {
  std::vector<mcp::ToolDefinition> tools;
  tools.push_back(tool<SearchParams>("search", kSearchDescription));
  tools.push_back(tool<TimelineParams>("timeline", kTimelineDescription));
  tools.push_back(tool<SpeakersParams>("speakers", kSpeakersDescription));
  tools.push_back(tool<ResultIdParams>("show_text", kShowTextDescription));
  tools.push_back(tool<ResultIdParams>("open", kOpenDescription));
  // Sorting gives the order open, search, show_text, speakers, timeline, whatever the push order
  // above.
  std::sort(tools.begin(), tools.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return tools;
}

std::optional<mcp::ToolDefinition> ZarvoMcp::get_tool(std::string_view name) const {
  // The list is a temporary rebuilt on each lookup, so moving the match out of it is harmless.
  for (auto& definition : tool_router()) {
    if (definition.name == name) return std::move(definition);
  }
  return std::nullopt;
}

// Dispatch is by exact tool name; every tool decodes its arguments before its operation runs.
Prepared ZarvoMcp::prepare_tool_call(std::string_view name, std::string_view arguments) const {
  if (name == "search") return decode_then<SearchParams>(this, arguments, &ZarvoMcp::search);
  if (name == "timeline") return decode_then<TimelineParams>(this, arguments, &ZarvoMcp::timeline);
  if (name == "speakers") return decode_then<SpeakersParams>(this, arguments, &ZarvoMcp::speakers);
  if (name == "show_text") {
    return decode_then<ResultIdParams>(this, arguments, &ZarvoMcp::show_text);
  }
  if (name == "open") return decode_then<ResultIdParams>(this, arguments, &ZarvoMcp::open);
  // An unknown tool name is refused with invalid params, not with a separate method error.
  return invalid_params("tool not found");
}

Prepared ZarvoMcp::search(SearchParams params) const {
  // Conflicts are checked only after decoding succeeded, so a malformed argument is reported
  // before a filter conflict.
  if (auto conflict = filter_conflict(params)) return std::move(*conflict);
  return run_of(this, broker_request_for(DataCommand{std::move(params)}), "search");
}

Prepared ZarvoMcp::timeline(TimelineParams params) const {
  if (auto conflict = filter_conflict(params)) return std::move(*conflict);
  return run_of(this, broker_request_for(DataCommand{std::move(params)}), "timeline");
}

Prepared ZarvoMcp::speakers(SpeakersParams params) const {
  return run_of(this, broker_request_for(DataCommand{std::move(params)}), "speakers");
}

// The command name "show-text" is the data path's name and differs from the tool name `show_text`.
Prepared ZarvoMcp::show_text(ResultIdParams params) const {
  return run_of(this, BrokeredCaptureRequest::ShowText{std::move(params.opaque_result_id)},
                "show-text");
}

Prepared ZarvoMcp::open(ResultIdParams params) const {
  return run_of(this, BrokeredCaptureRequest::OpenInZarvo{std::move(params.opaque_result_id)},
                "open");
}

boost::asio::awaitable<mcp::CallToolResult> ZarvoMcp::run(BrokeredCaptureRequest request,
                                                          std::string command_name,
                                                          WorkPlace& place) const {
  // Wrapping the place makes the call count among the work under way while it holds the place.
  CountedPlace counted(place);
  auto execution = execute_data_request(std::move(command_name), identity_, std::move(request),
                                        allow_prompt_, services_, counted);
  // A failed data request becomes a tool result with the error flag set, not a JSON-RPC error.
  const CliResult<Json> data = co_await std::move(execution);
  if (!data) co_return failure_result(data.error());
  // A JSON exception while compacting the result is turned into a failed tool result through
  // output_serialization_error, so it does not leave the coroutine.
  try {
    co_return mcp::CallToolResult{mcp::compact_json(*data), false};
  } catch (const nlohmann::json::exception& error) {
    co_return failure_result(output_serialization_error(error.what()));
  }
}

}  // namespace zarvo
