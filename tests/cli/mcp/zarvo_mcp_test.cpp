// ZarvoMcp in process: the initialize members, the tool list and its texts word for word, the
// filter checks of search and timeline, and the tool result of a failure. A broker that cannot
// find its configuration directory tells a call that reached the data-command path from one that
// was refused before it.
#include "cli/mcp/zarvo_mcp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// The open tool's description as the tool list must give it; the list test compares it byte for
// byte, so any change to the server's wording has to be made here as well.
constexpr std::string_view kOpenText = "Open a result in the Zarvo app so the user can view it.";

// Compared whole against the search tool's description, including its backticks and dashes, as
// part of the dumped definition JSON.
constexpr std::string_view kSearchText =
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

// Expected description of show_text, which shares its input schema with open.
constexpr std::string_view kShowTextText =
    "Fetch the full captured text behind a search result id. Audio results also list the "
    "speakers heard, each named only when the user assigned that voice to a person or it was "
    "recognized (with a confidence), plus `turns` saying who said which words. Missing "
    "`turns` means the words could NOT be attributed — never that nobody spoke; the text is "
    "still there.";

// Expected description of the speakers tool, checked in the list's fourth place.
constexpr std::string_view kSpeakersText =
    "List who was heard in the user's audio, longest-speaking first, each with the opaque "
    "handle that search and timeline take as `speaker`. A `person` handle is one human, "
    "stable across recordings; a `voice` handle is one voice inside ONE capture session, not "
    "a person — a session is a continuous sitting and recordings are capped at 5 minutes, so "
    "filtering on one `voice` handle returns every consecutive recording in that sitting, "
    "and the same human gets an unrelated handle in the next one. Never store a `voice` "
    "handle or treat two of them as the same human. `truncated` means this is not everyone; "
    "narrow with `name`.";

// Expected description of timeline, the last of the five tools in the router's order.
constexpr std::string_view kTimelineText =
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

// The initialize answer's instructions when the server is built with allow_prompt true.
constexpr std::string_view kPromptingInstructions =
    "Brokered read access to the user's Zarvo screen and audio capture history. The first "
    "call may pause while the user approves access in the Zarvo app.";

// The instructions when allow_prompt is false; the initialize test picks between the two on the
// same flag it passes to server().
constexpr std::string_view kNoPromptInstructions =
    "Brokered read access to the user's Zarvo screen and audio capture history. This server "
    "was started with --no-prompt: calls without an existing access permission fail instead "
    "of asking the user. Settings -> Data -> Access only blocks and unblocks tools Zarvo has "
    "already seen, so a first permission is granted by running `zarvo access request` in a "
    "terminal as this tool (same --client name or agent environment). Report that and stop; "
    "retrying without it cannot succeed.";

// Refusal, as error -32602, for speaker given together with a screen filter; the cases show that a
// key with an empty value ("window_title":"") counts as given, while a null one ("app":null) does
// not.
constexpr std::string_view kSpeakerRefusal =
    "speaker cannot be combined with app, window_title, url, or url_regex: a speaker filter "
    "matches recorded audio, and audio carries no app, window title, or url to match against "
    "— ask for the speaker first, then search the screen filters over the times it returns";

// Refusal when url and url_regex are both given; an empty url counts as given and a null one does
// not, and this check runs before the speaker check, since a search carrying url, url_regex and
// speaker gets this message.
constexpr std::string_view kUrlRefusal = "url and url_regex are mutually exclusive; pass only one";
// What every call that reaches the data-command path answers when no configuration directory can
// be found.
constexpr std::string_view kReachedThePath =
    "failed to resolve Zarvo app config dir (broker_operation_failed)";

// Services whose environment names no configuration directory and no home.
DataRequestServices homeless() {
  // Default services, with only the broker's two environment lookups replaced.
  DataRequestServices services;
  // Every variable lookup answers nothing, so no ZARVO_APP_CONFIG_DIR is seen.
  services.broker.environment.variable = [](std::string_view) -> std::optional<std::string> {
    return std::nullopt;
  };
  // No home directory either; together with the empty variables, any call that gets past the
  // filter checks ends in kReachedThePath.
  services.broker.environment.user_database_home = [] { return std::optional<std::string>(); };
  return services;
}

// allow_prompt selects the instructions of initialize_answer; each call builds a separate
// ZarvoMcp.
ZarvoMcp server(bool allow_prompt = true) {
  return ZarvoMcp(BrokerClientIdentity::default_cli(), allow_prompt, homeless());
}

// The outcome as one text: "error <code>: <message>", or "result: <text>" with " [error]" when
// `isError` is set.
std::string call(const ZarvoMcp& mcp, std::string_view tool, std::string_view arguments) {
  // prepare_tool_call checks the tool name and arguments before anything runs; an RpcError here is
  // a refusal, as for an unknown tool or conflicting filters.
  const auto prepared = mcp.prepare_tool_call(tool, arguments);
  if (const auto* refusal = std::get_if<mcp::RpcError>(&prepared)) {
    return "error " + std::to_string(refusal->code) + ": " + refusal->message;
  }
  // The prepared ToolRun is given a fresh WorkPlace and driven to its end by run_async; its
  // outcome can still be an RpcError or a tool result.
  WorkPlace place;
  const auto outcome = testing::run_async(std::get<mcp::ToolRun>(prepared)(place));
  if (const auto* error = std::get_if<mcp::RpcError>(&outcome)) {
    return "error " + std::to_string(error->code) + ": " + error->message;
  }
  // A failing tool comes back as a CallToolResult with is_error set, so the config-dir failure
  // reads "result: failed to resolve ... [error]".
  const auto& result = std::get<mcp::CallToolResult>(outcome);
  return "result: " + result.text + (result.is_error ? " [error]" : "");
}

// Same check for both modes; since Json is ordered_json, comparing the dumps also fixes the order
// of the members.
TEST(ZarvoMcp, InitializeAnswerNamesTheServerAndChoosesInstructionsByPrompting) {
  for (const bool allow_prompt : {true, false}) {
    const auto answer = server(allow_prompt).initialize_answer();
    EXPECT_EQ(
        mcp::initialize_result_json(answer, "2025-06-18").dump(),
        Json({{"protocolVersion", "2025-06-18"},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", "zarvo"}, {"version", "0.1.0"}}},
              {"instructions", allow_prompt ? kPromptingInstructions : kNoPromptInstructions}})
            .dump());
  }
}

TEST(ZarvoMcp, ListsFiveToolsByNameWithTheirTextsAndSchemasOnly) {
  // Position matters: the i-th tool of tool_router must carry the i-th name, text and schema.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"open", kOpenText},         {"search", kSearchText},     {"show_text", kShowTextText},
      {"speakers", kSpeakersText}, {"timeline", kTimelineText},
  };
  // open and show_text both take ResultIdParams, so their expected schemas are the same.
  const Json schemas[] = {tool_input_schema<ResultIdParams>(), tool_input_schema<SearchParams>(),
                          tool_input_schema<ResultIdParams>(), tool_input_schema<SpeakersParams>(),
                          tool_input_schema<TimelineParams>()};
  // The listed definitions and the looked-up ones come from separate ZarvoMcp instances, so the
  // two must agree across instances.
  const auto tools = server().tool_router();
  ASSERT_EQ(tools.size(), 5u);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Json definition = mcp::tool_definition_json(tools[i]);
    EXPECT_EQ(definition.dump(), Json({{"name", expected[i].first},
                                       {"description", expected[i].second},
                                       {"inputSchema", schemas[i]}})
                                     .dump());
    // get_tool must hand back the very definition the router listed for that name.
    const auto looked_up = server().get_tool(expected[i].first);
    ASSERT_TRUE(looked_up);
    EXPECT_EQ(mcp::tool_definition_json(*looked_up), definition);
  }
  // Tool names match exactly: the hyphenated spelling finds nothing.
  EXPECT_FALSE(server().get_tool("show-text"));
}

// Each outcome is either a -32602 refusal from prepare_tool_call or kReachedThePath as an error
// result, which shows the call passed every filter check.
TEST(ZarvoMcp, FilterChecksRefuseBeforeAnyBrokerRequestAndInTheirOrder) {
  const std::string url = "error -32602: " + std::string(kUrlRefusal);
  const std::string speaker = "error -32602: " + std::string(kSpeakerRefusal);
  const std::string reached = "result: " + std::string(kReachedThePath) + " [error]";
  // A valid from/to pair spliced into the timeline cases, so that only their filter keys differ.
  const std::string window = R"("from":"2026-01-01T00:00:00Z","to":"2026-01-02T00:00:00Z")";
  struct Case {
    std::string_view tool;
    std::string arguments;
    std::string outcome;
  };
  // Deserialization comes first (speaker with app but no query yields the missing-field error),
  // then url exclusivity, then speaker; speakers, show_text and open pass the screen and speaker
  // keys through to the path.
  const Case cases[] = {
      {"search", R"({"query":"q","url":"","url_regex":"x"})", url},
      {"search", R"({"query":"q","url":null,"url_regex":"x"})", reached},
      {"search", R"({"query":"q","url":"a","url_regex":"x","speaker":"s"})", url},
      {"search", R"({"query":"q","speaker":"s","window_title":""})", speaker},
      {"search", R"({"query":"q","speaker":"s","app":null,"cursor":"c"})", reached},
      {"search", R"({"speaker":"s","app":"a"})",
       "error -32602: failed to deserialize parameters: missing field `query`"},
      {"timeline", "{" + window + R"(,"speaker":"s","app":"Mail"})", speaker},
      {"timeline", "{" + window + R"(,"speaker":"s","url_regex":"x"})", speaker},
      {"timeline", "{" + window + R"(,"url":"u","url_regex":"x"})", url},
      {"timeline", "{" + window + R"(,"speaker":"s"})", reached},
      {"speakers", R"({"name":"x","app":"a","url":"u","url_regex":"r"})", reached},
      {"show_text", R"({"opaque_result_id":"r","speaker":"s","app":"a"})", reached},
      {"open", R"({"opaque_result_id":"r","url":"u","url_regex":"x"})", reached},
      {"show-text", R"({"opaque_result_id":"r"})", "error -32602: tool not found"},
  };
  // One instance serves every case, so a refusal must leave it ready for the next call.
  const auto mcp = server();
  for (const Case& c : cases) {
    // The tool and arguments streamed after the check name the failing case.
    EXPECT_EQ(call(mcp, c.tool, c.arguments), c.outcome) << c.tool << " " << c.arguments;
  }
}

// Unlike homeless(), ZARVO_APP_CONFIG_DIR names an empty temporary directory, so calls get past
// config resolution and fail on their own checks.
TEST(ZarvoMcp, AFailedCallIsAToolResultWithMessageAndCode) {
  const testing::TempDir config;
  DataRequestServices services;
  const std::string dir = config.path().string();
  services.broker.environment.variable =
      [dir](std::string_view name) -> std::optional<std::string> {
    // Only this name is answered; every other variable comes back empty.
    if (name == "ZARVO_APP_CONFIG_DIR") return dir;
    return std::nullopt;
  };
  // allow_prompt is false, so a missing grant fails at once rather than waiting for approval.
  const ZarvoMcp mcp(BrokerClientIdentity::default_cli(), false, std::move(services));
  // from is 2026-01-02T00:00:00Z and to is one second earlier, so the range check refuses; the
  // usage error comes back as a tool result, not as an RpcError.
  EXPECT_EQ(call(mcp, "timeline", R"({"from":"2026-01-02T00:00:00Z","to":"2026-01-01T23:59:59Z"})"),
            "result: --from must not be later than --to (usage) [error]");
  // A from in 2999 lies after now and is refused as a usage error before any grant is looked for.
  EXPECT_EQ(call(mcp, "search", R"({"query":"q","from":"2999-01-01T00:00:00Z"})"),
            "result: --from is in the future, and nothing is recorded after now (usage) [error]");
  // No grant and no prompting; the next call is served as usual.
  for (int i = 0; i < 2; ++i) {
    // The same answer both times: the first refusal leaves nothing behind that changes the second
    // call.
    EXPECT_EQ(call(mcp, "speakers", "{}"),
              "result: CLI Access approval is required. (authorization_required) [error]");
  }
  // A homeless server again: open reaches the data-command path and fails on the missing config
  // directory.
  EXPECT_EQ(call(server(), "open", R"({"opaque_result_id":"r"})"),
            "result: " + std::string(kReachedThePath) + " [error]");
}

}  // namespace
}  // namespace zarvo
