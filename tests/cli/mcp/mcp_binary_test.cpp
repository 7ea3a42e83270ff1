// The built `zarvo mcp` as an MCP client runs it: raw JSON-RPC lines on its standard input, the
// answers read from its standard output, against the shared capture sample and the desktop-app
// double. The handshake for each protocol version, how the process ends, malformed lines, tool
// results of real calls, and calls waiting for the desktop app while others are answered.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/approval_waits.h"
#include "cli/authorization_exchange.h"
#include "cli/mcp/mcp_child_process.h"
#include "cli/mcp/mcp_service.h"
#include "cli/mcp/tool_params.h"
#include "cli/mcp/zarvo_mcp.h"
#include "cli/program_runs.h"
#include "platform/child_process.h"
#include "support/executable_script.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using testing::agent_grant;
using testing::AppConfig;
using testing::approved_line;
using testing::capture_sample;
using testing::McpChild;
using testing::read_all;
using testing::rfc3339;
using testing::ScriptedAnswer;
using testing::spawn_mcp;
using ::testing::StartsWith;
using testing::verdict_line;
using Action = ScriptedAnswer::Action;
using Json = nlohmann::ordered_json;

constexpr std::string_view kClosedBeforeHandshake =
    "connection closed before the initialize request was answered\n";

struct McpRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output, line by line
  std::string err;

  // The answer with this id, parsed; null when there is none.
  Json answer(int id) const {
    for (const auto& line : lines) {
      auto message = Json::parse(line);
      if (message.contains("id") && message["id"] == id) return message;
    }
    return nullptr;
  }
  // The ids of the answers in the order they were written.
  std::vector<int> order() const {
    std::vector<int> ids;
    for (const auto& line : lines) ids.push_back(Json::parse(line)["id"].get<int>());
    return ids;
  }
};

std::string initialize(std::string_view version = "2025-11-25") {
  return Json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"protocolVersion", version},
                {"capabilities", Json::object()},
                {"clientInfo", {{"name", "raw"}, {"version", "1"}}}}}}
      .dump();
}

const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::string call(int id, std::string_view tool, Json arguments) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
      .dump();
}

// Runs `zarvo --client Agent [options] mcp` with `lines` as its whole standard input; `program`
// in the app's environment with `extra_environment` added.
McpRun run_mcp(const AppConfig& app, const std::vector<std::string>& lines,
               std::vector<std::string> options = {}, const char* program = testing::kZarvoProgram,
               const std::vector<std::string>& extra_environment = {}) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  std::vector<std::string> arguments = {"--client", "Agent"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("mcp");
  auto environment = app.environment();
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  auto output = platform::run_child_process(
      {.program = program, .arguments = arguments, .standard_input = input}, environment);
  EXPECT_TRUE(output) << (output ? "" : output.error().code.message());
  if (!output) return {};
  McpRun run{output->exit_code.value_or(-1), {}, output->standard_error};
  std::istringstream out(output->standard_output);
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  return run;
}

// The text of a tool result, with " [error]" when `isError` is set.
std::string tool_text(const Json& answer) {
  const Json& result = answer["result"];
  EXPECT_EQ(result["content"].size(), 1u) << answer.dump();
  return result["content"][0]["text"].get<std::string>() +
         (result["isError"].get<bool>() ? " [error]" : "");
}

TEST(McpBinary, HandshakeAnswersEachKnownVersionAsAskedAndAnyOtherWith20251125) {
  AppConfig app;
  const std::pair<std::string_view, std::string_view> versions[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"}, {"2024-10-07", "2025-11-25"},
  };
  for (const auto& [asked, answered] : versions) {
    const auto run = run_mcp(app, {initialize(asked), kInitialized});
    EXPECT_EQ(run.status, 0) << asked << "\n" << run.err;
    EXPECT_EQ(run.err, "") << asked;
    ASSERT_EQ(run.lines.size(), 1u) << asked;
    Json result = Json::parse(run.lines[0])["result"];
    EXPECT_THAT(result["instructions"].get<std::string>(),
                ::testing::EndsWith("The first call may pause while the user approves access in "
                                    "the Zarvo app."));
    result.erase("instructions");
    EXPECT_EQ(result.dump(), R"({"protocolVersion":")" + std::string(answered) +
                                 R"(","capabilities":{"tools":{}},)"
                                 R"("serverInfo":{"name":"zarvo","version":"0.1.0"}})")
        << asked;
  }
  const auto quiet = run_mcp(app, {initialize(), kInitialized}, {"--no-prompt"});
  EXPECT_THAT(Json::parse(quiet.lines.at(0))["result"]["instructions"].get<std::string>(),
              ::testing::HasSubstr("This server was started with --no-prompt"));
}

TEST(McpBinary, InputEndingBeforeTheHandshakeExitsWith20AndTheKitMessage) {
  AppConfig app;
  struct Case {
    std::vector<std::string> lines;
    std::size_t answers;
  };
  const Case cases[] = {
      {{}, 0},
      {{R"({"jsonrpc":"2.0","id":5,"method":"ping"})", "not json"}, 1},
  };
  for (const Case& c : cases) {
    const auto run = run_mcp(app, c.lines);
    EXPECT_EQ(run.status, 20);
    EXPECT_EQ(run.err, kClosedBeforeHandshake);
    EXPECT_EQ(run.lines.size(), c.answers);
  }
}

TEST(McpBinary, MalformedLinesAreAnsweredOrDroppedAndTheNextRequestIsServed) {
  AppConfig app;
  const auto run =
      run_mcp(app, {initialize(), kInitialized, "{\"jsonrpc\":\"2.0\",\"id\":",
                    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
                    "\"search\",\"arguments\":{\"query\":\"caf\xC3\"}}}",
                    "[]", R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.order(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run.answer(2)["error"].dump(),
            R"({"code":-32700,"message":"Parse error: invalid UTF-8"})");
  std::vector<std::string> names;
  const Json listed = run.answer(3);
  for (const auto& tool : listed["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"open", "search", "show_text", "speakers", "timeline"}));
}

// The reported crash: a line nesting 100,000 levels took the process down (SIGSEGV) before the
// handshake, in `params` and in tool arguments alike. Both lines are refused with their ids.
TEST(McpBinary, HundredThousandNestedLevelsAreRefusedAndTheNextRequestIsServed) {
  AppConfig app;
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto run =
      run_mcp(app, {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deep + "}",
                    R"({"jsonrpc":"2.0","id":2,"method":"ping"})", initialize(), kInitialized,
                    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search",)"
                    R"("arguments":{"query":)" +
                        deep + "}}}",
                    R"({"jsonrpc":"2.0","id":4,"method":"ping"})"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.order(), (std::vector<int>{1, 2, 1, 3, 4}));
  EXPECT_EQ(run.answer(1)["error"].dump(),
            R"({"code":-32700,"message":"Parse error: recursion limit exceeded at line 1 column )"
            R"(177"})");
  EXPECT_EQ(run.answer(3)["error"].dump(),
            R"({"code":-32602,"message":"failed to deserialize parameters: recursion limit )"
            R"(exceeded at line 1 column 137"})");
  EXPECT_EQ(run.answer(4)["result"].dump(), "{}");
}

// Every line refused although its id can be read is answered with that id, whatever comes after
// the id or before it within the object; a line whose id cannot be read, or whose object is
// followed by more text, is not. Each is followed by a ping, which
// is answered as usual.
TEST(McpBinary, RefusedLinesAreAnsweredWithTheirReadableIdsAndTheNextRequestIsServed) {
  AppConfig app;
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const std::string head = R"({"jsonrpc":"2.0",)";
  const auto search = [&](int id, std::string_view arguments) {
    return head + R"("id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"search","arguments":)" +
           std::string(arguments) + "}}";
  };
  struct Case {
    std::string label;
    std::string line;
    Json id;            // null: no answer
    std::string error;  // the answer's error, as written
  };
  const Case cases[] = {
      {"cut short", head + R"("id":101,"method":"ping")", 101,
       R"({"code":-32700,"message":"Parse error: EOF while parsing an object at line 1 column )"
       R"(41"})"},
      {"text after the object", head + R"("id":102,"method":"ping"} x)", nullptr, ""},
      {"params nested past the limit",
       head + R"("id":103,"method":"ping","params":)" + nested(200) + "}", 103,
       R"({"code":-32700,"message":"Parse error: recursion limit exceeded at line 1 column )"
       R"(179"})"},
      {"the id after 100,000 levels",
       head + R"("method":"ping","params":)" + nested(100'000) + R"(,"id":"late"})", "late",
       R"({"code":-32700,"message":"Parse error: recursion limit exceeded at line 1 column )"
       R"(170"})"},
      {"a number out of range outside the arguments",
       head + R"("id":105,"method":"ping","params":{"n":1e400}})", 105,
       R"({"code":-32700,"message":"Parse error: number out of range at line 1 column 61"})"},
      {"a lone surrogate in the method", head + R"("id":106,"method":"\ud800"})", 106,
       R"({"code":-32700,"message":"Parse error: lone leading surrogate in hex escape at line )"
       R"(1 column 42"})"},
      {"not UTF-8", head + "\"id\":107,\"method\":\"ping\",\"params\":{\"q\":\"\xff\"}}", 107,
       R"({"code":-32700,"message":"Parse error: invalid UTF-8"})"},
      {"arguments nested past the limit",
       search(108, R"({"query":"x","deep":)" + nested(200) + "}"), 108,
       R"({"code":-32602,"message":"failed to deserialize parameters: recursion limit )"
       R"(exceeded at line 1 column 148"})"},
      {"a limit out of range", search(109, R"({"query":"x","limit":1e400})"), 109,
       R"({"code":-32602,"message":"failed to deserialize parameters: number out of range at )"
       R"(line 1 column 26"})"},
      {"a lone surrogate in the query", search(110, R"({"query":"\ud800"})"), 110,
       R"({"code":-32602,"message":"failed to deserialize parameters: lone leading surrogate )"
       R"(in hex escape at line 1 column 16"})"},
      {"an unknown tool, before its arguments are read",
       head + R"("id":111,"method":"tools/call","params":{"name":"nope","arguments":1e400}})", 111,
       R"({"code":-32602,"message":"tool not found"})"},
      {"jsonrpc other than 2.0", R"({"jsonrpc":"1.0","id":112,"method":"ping"})", 112,
       R"({"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\""})"},
      {"a method that is not a string", head + R"("id":113,"method":[]})", 113,
       R"({"code":-32600,"message":"Invalid Request: method must be a string"})"},
      {"no method", head + R"("id":114})", 114,
       R"({"code":-32600,"message":"Invalid Request: a request needs a method"})"},
      {"not an object", "[" + head + R"("id":115,"method":"ping"}])", nullptr, ""},
      {"no id", head + R"("method":"ping","params":{"n":1e400}})", nullptr, ""},
      {"an id that is not a string or an integer",
       head + R"("id":1.5,"method":"ping","params":)" + nested(200) + "}", nullptr, ""},
      {"the id after a syntax error", head + R"("method":"ping",,"id":118})", nullptr, ""},
      {"an id holding a lone surrogate", head + R"("id":"\ud800","method":"ping"})", nullptr, ""},
      {"a later id that is not whole", head + R"("id":119,"method":"ping","id":06})", nullptr, ""},
      {"an id holding ill-formed UTF-8", head + "\"id\":\"a\xff\",\"method\":\"ping\"}", nullptr,
       ""},
  };
  std::vector<std::string> lines = {initialize(), kInitialized};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    lines.push_back(cases[i].line);
    lines.push_back(head + R"("id":)" + std::to_string(200 + i) + R"(,"method":"ping"})");
  }
  const auto run = run_mcp(app, lines);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each case's answer, if any, comes before its ping's.
  std::size_t at = 1;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (!c.id.is_null()) {
      ASSERT_LT(at, run.lines.size()) << c.label;
      const Json answer = Json::parse(run.lines[at++]);
      EXPECT_EQ(answer["id"], c.id) << c.label;
      EXPECT_EQ(answer["error"].dump(), c.error) << c.label;
    }
    ASSERT_LT(at, run.lines.size()) << c.label;
    EXPECT_EQ(run.lines[at++], head + R"("id":)" + std::to_string(200 + i) + R"(,"result":{}})")
        << c.label;
  }
  EXPECT_EQ(at, run.lines.size());
}

// Tool arguments are decoded member by member where they stand, so a key given twice is checked at
// each place, whichever copy comes first.
TEST(McpBinary, ArgumentsWithAKeyGivenTwiceAreRefusedForTheBadCopyInEitherOrder) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  struct Case {
    std::string_view arguments;
    std::string_view error;
  };
  constexpr std::string_view kIntegerQuery =
      R"({"code":-32602,"message":"failed to deserialize parameters: invalid type: integer `5`, expected a string"})";
  const Case cases[] = {
      {R"({"query":5,"query":"marzipan"})", kIntegerQuery},
      {R"({"query":"marzipan","query":5})", kIntegerQuery},
  };
  for (const Case& c : cases) {
    const auto run =
        run_mcp(app, {initialize(), kInitialized,
                      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search",)"
                      R"("arguments":)" +
                          std::string(c.arguments) + "}}"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.answer(2)["error"].dump(), c.error) << c.arguments;
  }
}

TEST(McpBinary, ToolResultsCarryCompactDataOrTheFailureWithItsCode) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  std::filesystem::create_directories(app.dir.path() / "bin");
  const auto opened = app.dir.path() / "opened.txt";
  testing::write_executable_script(app.dir.path() / "bin" / "xdg-open",
                                   "echo \"$1\" >> \"" + opened.string() + "\"\n");
  const auto first =
      run_mcp(app, {initialize(), kInitialized, call(2, "search", {{"query", "marzipan"}})});
  const std::string searched = tool_text(first.answer(2));
  const Json data = Json::parse(searched);
  EXPECT_EQ(searched, data.dump());  // compact, members in the data view's order
  EXPECT_EQ(testing::keys(data), (std::vector<std::string>{"results", "limit", "scopeClamped"}));
  const std::string id = data["results"][0]["id"];

  const auto second =
      run_mcp(app, {initialize(), kInitialized, call(2, "open", {{"opaque_result_id", id}}),
                    call(3, "show_text", {{"opaque_result_id", "nope"}}),
                    call(4, "speakers", Json::object()),
                    call(5, "timeline",
                         {{"from", rfc3339(capture_sample().made_at() - 3h)},
                          {"to", rfc3339(capture_sample().made_at())}}),
                    call(6, "show-text", {{"opaque_result_id", id}})});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(tool_text(second.answer(2)), R"({"id":")" + id + R"(","opened":true})");
  EXPECT_EQ(testing::read_file(opened), "zarvo://open/" + id + "\n");
  EXPECT_EQ(tool_text(second.answer(3)),
            "invalid opaque result id (broker_operation_failed) [error]");
  EXPECT_THAT(tool_text(second.answer(4)), ::testing::HasSubstr(R"("name":"Ada Park")"));
  EXPECT_THAT(tool_text(second.answer(5)), StartsWith(R"({"intervals":[{"kind":)"));
  EXPECT_EQ(second.answer(6)["error"].dump(), R"({"code":-32602,"message":"tool not found"})");
}

// A call whose statement passes its work budget answers a tool error that asks for a narrower
// request, and the server goes on answering the calls after it.
TEST(McpBinary, ACallPastItsWorkBudgetIsAToolErrorAndTheServerGoesOn) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  const auto run = run_mcp(
      app,
      {initialize(), kInitialized, call(2, "search", {{"query", "marzipan"}}),
       R"({"jsonrpc":"2.0","id":3,"method":"ping"})", call(4, "search", {{"query", "marzipan"}})},
      {}, testing::kSmallBudgetProgram);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string stopped =
      "the request needs more work than allowed; narrow the query or its filters "
      "(broker_operation_failed) [error]";
  EXPECT_EQ(tool_text(run.answer(2)), stopped);
  EXPECT_EQ(run.answer(3)["result"], Json::object());
  EXPECT_EQ(tool_text(run.answer(4)), stopped);
}

// A save directory without a capture index used to fail with the engine's bare "unable to open
// database file". The command and the tool call both fail as before (status 20,
// broker_operation_failed), with a message that keeps that beginning and names the database file
// and the setting that named its save directory.
TEST(McpBinary, AMissingCaptureIndexIsNamedOnTheCommandLineAndInTheToolResult) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  app.save_dir = app.dir.path() / "mistyped";
  const std::string message =
      "database error: error returned from database: (code: 14) unable to open database file: " +
      (app.dir.path() / "mistyped" / "db" / "app.sqlite3").string() +
      ", the capture index in the save directory named by ZARVO_SAVE_DIRECTORY";

  const auto searched = testing::run_zarvo(app, {"search", "--query", "marzipan"});
  EXPECT_EQ(searched.status, 20);
  EXPECT_EQ(searched.envelope["error"]["code"], "broker_operation_failed");
  EXPECT_EQ(searched.envelope["error"]["message"], message);
  EXPECT_EQ(searched.err, message + "\n");

  const auto served =
      run_mcp(app, {initialize(), kInitialized, call(2, "search", {{"query", "marzipan"}})});
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(tool_text(served.answer(2)), message + " (broker_operation_failed) [error]");
}

// A filter holding U+0000 used to match as if cut there: "Budget\u0000zzz" found the "Budget 2026"
// window and "\u0000" everything. Every filter matched against captures refuses it as invalid
// input, in each tool; the same filters without it answer as they did.
TEST(McpBinary, FiltersHoldingNulAreInvalidInputInEveryToolAndOthersAnswerAsBefore) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  const Json window = {{"from", rfc3339(capture_sample().made_at() - 3h)},
                       {"to", rfc3339(capture_sample().made_at())}};
  const auto with = [](Json arguments, std::string_view key, std::string value) {
    arguments[std::string(key)] = std::move(value);
    return arguments;
  };
  const Json marzipan = {{"query", "marzipan"}};
  const std::string nul =
      " must not contain the NUL character U+0000 (broker_operation_failed) "
      "[error]";
  using namespace std::string_literals;
  struct Case {
    std::string tool;
    Json arguments;
    std::string error;  // empty: answered with `found` items in `list`
    std::string list = "";
    std::size_t found = 0;
  };
  const Case cases[] = {
      {"search", with(marzipan, "window_title", "Budget\0zzz"s), "windowTitle"},
      {"search", with(marzipan, "window_title", "\0"s), "windowTitle"},
      {"search", with(marzipan, "url", "\0"s), "url"},
      {"search", with(marzipan, "app", "com.ledger.sheets\0"s), "app"},
      {"search", with(marzipan, "url_regex", "\0"s), "urlRegex"},
      {"timeline", with(window, "window_title", "Budget\0zzz"s), "windowTitle"},
      {"timeline", with(window, "url", "\0"s), "url"},
      {"timeline", with(window, "app", "\0"s), "app"},
      {"speakers", {{"name", "Ada\0zzz"s}}, "name"},
      {"speakers", {{"name", "\0"s}}, "name"},
      {"search", with(marzipan, "window_title", "Budget"), "", "results", 1},
      {"search", with(marzipan, "app", "com.ledger.sheets"), "", "results", 1},
      {"timeline", with(window, "window_title", "Budget"), "", "intervals", 1},
      {"speakers", {{"name", "Ada"}}, "", "speakers", 1},
  };
  std::vector<std::string> lines = {initialize(), kInitialized};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    lines.push_back(call(static_cast<int>(i) + 2, cases[i].tool, cases[i].arguments));
  }
  const auto run = run_mcp(app, lines);
  EXPECT_EQ(run.status, 0) << run.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const std::string text = tool_text(run.answer(static_cast<int>(i) + 2));
    if (!c.error.empty()) {
      EXPECT_EQ(text, "invalid search request: " + c.error + nul);
      continue;
    }
    EXPECT_EQ(Json::parse(text)[c.list].size(), c.found) << text;
  }
}

TEST(McpBinary, WithoutAGrantUnderNoPromptEveryCallFailsAndTheAppIsNotAsked) {
  AppConfig app;
  app.socket.emplace(app.files, std::vector<ScriptedAnswer>{});
  const auto run = run_mcp(app,
                           {initialize(), kInitialized, call(2, "search", {{"query", "marzipan"}}),
                            call(3, "speakers", Json::object())},
                           {"--no-prompt"});
  EXPECT_EQ(run.status, 0);
  for (const int id : {2, 3}) {
    EXPECT_EQ(tool_text(run.answer(id)),
              "CLI Access approval is required. (authorization_required) [error]");
  }
  EXPECT_TRUE(app.socket->received().empty());
}

TEST(McpBinary, AnApprovalAskedByShowTextNamesTheCommandWithAHyphen) {
  AppConfig app;
  app.socket.emplace(app.files,
                     std::vector<ScriptedAnswer>{{Action::Answer, verdict_line("denied")}});
  const auto run =
      run_mcp(app, {initialize(), kInitialized, call(2, "show_text", {{"opaque_result_id", "x"}})});
  EXPECT_EQ(tool_text(run.answer(2)),
            "CLI Access approval was denied. (authorization_denied) [error]");
  const auto received = app.socket->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Json::parse(received[0])["command"], "show-text");
}

// One call waits for the desktop app's approval while the tool list and another call are
// answered; the input ends with the waiting call in flight, which still answers before the exit.
// The app holds its answer until the other two are answered and the waiting notice is written.
TEST(McpBinary, ACallWaitingForApprovalHoldsUpNoOtherRequestAndAnswersAfterTheInputEnds) {
  AppConfig app;
  app.files.write_grants({agent_grant(1)});
  ScriptedAnswer held{Action::Hold, approved_line("g-agent", "Agent", "allRetained")};
  held.after_notice = true;  // the notice comes before the answer
  held.grant = agent_grant(std::nullopt);
  const std::vector<ScriptedAnswer> script{held};
  app.socket.emplace(app.files, script);
  McpChild child(app, testing::kTestWaitsProgram,
                 testing::approval_waits_environment(script, *app.socket));
  const auto from = rfc3339(capture_sample().made_at() - 72h);
  const std::string lines[] = {initialize(), kInitialized,
                               call(2, "search", {{"query", "marzipan"}, {"from", from}}),
                               R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",
                               call(4, "search", {{"query", "marzipan"}})};
  for (const auto& line : lines) child.pipes.send(line);
  child.pipes.close_input();
  std::vector<int> order;
  std::map<int, Json> answers;
  const auto take_answer = [&] {
    Json answer = child.pipes.next_message();
    const int id = answer["id"].get<int>();
    order.push_back(id);
    answers[id] = std::move(answer);
  };
  for (int n = 0; n < 3; ++n) take_answer();
  ASSERT_TRUE(app.socket->await_received(1));
  ASSERT_TRUE(app.socket->await_notices(1)) << "no notice was written";
  app.socket->release_held();
  take_answer();
  EXPECT_TRUE(child.pipes.output_ended());
  const auto status = child.wait_for_exit();
  ASSERT_TRUE(status) << "the server goes on";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2}));
  EXPECT_EQ(Json::parse(tool_text(answers[4]))["scopeClamped"], false);
  const Json widened = Json::parse(tool_text(answers[2]));
  EXPECT_EQ(widened["scopeClamped"], false);
  EXPECT_FALSE(widened.contains("requiredScope"));
  EXPECT_EQ(child.standard_error(), kApprovalNotice);
  const auto received = app.socket->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Json::parse(received[0])["scope"].dump(),
            R"({"minimum":"last7Days","preferred":"last7Days"})");
}

// Sends the handshake to `child`; whether it was answered.
bool shake_hands(McpChild& child) {
  child.pipes.send(initialize());
  child.pipes.send(kInitialized);
  return child.pipes.next_message()["id"] == 1;
}

// Starts `zarvo --client Agent mcp` on the given descriptors and returns its exit status.
int run_on_descriptors(const AppConfig& app, int input, int output, int error) {
  const pid_t pid = spawn_mcp(app, input, output, error);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Calls waiting for the desktop app's approval hold no place from calls that can be answered: with
// 9 (one past the calls at work at once) or 20 calls whose approvals the app holds, an in-grant
// search, calls with bad arguments, a timeline with its window reversed, a ping and the tool list
// are all answered before any approval ends. Once the app approves, every waiting call is answered
// under the wider grant.
class McpBinaryWaiting : public ::testing::TestWithParam<int> {};

TEST_P(McpBinaryWaiting, CallsWaitingForApprovalHoldNoPlaceFromCallsThatCanBeAnswered) {
  const int calls = GetParam();
  AppConfig app;
  app.files.write_grants({agent_grant(1)});
  ScriptedAnswer held{Action::Hold, approved_line("g-agent", "Agent", "allRetained")};
  held.grant = agent_grant(std::nullopt);
  const std::vector<ScriptedAnswer> script(static_cast<std::size_t>(calls), held);
  app.socket.emplace(app.files, script);
  McpChild child(app, testing::kTestWaitsProgram,
                 testing::approval_waits_environment(script, *app.socket));
  ASSERT_TRUE(shake_hands(child));
  // Each asks for the five days before the made index, reaching past the grant's one day and
  // past the frame four days old, and waits for the app.
  const auto made_at = capture_sample().made_at();
  for (int n = 0; n < calls; ++n) {
    child.pipes.send(
        call(100 + n, "search", {{"query", "marzipan"}, {"from", rfc3339(made_at - 120h)}}));
  }
  EXPECT_TRUE(app.socket->await_received(static_cast<std::size_t>(calls)))
      << "not every call asked the app: " << app.socket->received().size();

  child.pipes.send(call(2, "search", {{"query", "marzipan"}}));
  child.pipes.send(call(3, "search", {{"query", 5}}));
  child.pipes.send(call(4, "search", {{"query", "marzipan"}, {"url", "a"}, {"url_regex", "b"}}));
  child.pipes.send(
      call(5, "timeline", {{"from", rfc3339(made_at - 1h)}, {"to", rfc3339(made_at - 2h)}}));
  child.pipes.send(R"({"jsonrpc":"2.0","id":6,"method":"ping"})");
  child.pipes.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
  std::map<int, Json> answers;
  for (int i = 0; i < 6; ++i) {
    Json answer = child.pipes.next_message();
    const int id = answer["id"].get<int>();
    answers[id] = std::move(answer);
  }
  const Json in_grant = Json::parse(tool_text(answers[2]));
  EXPECT_EQ(in_grant["scopeClamped"], false);
  EXPECT_EQ(in_grant["results"].size(), 2u);
  EXPECT_EQ(answers[3]["error"]["code"], mcp::kInvalidParams);
  EXPECT_THAT(answers[3]["error"]["message"].get<std::string>(),
              StartsWith(std::string(kDeserializeFailurePrefix)));
  EXPECT_EQ(answers[4]["error"],
            (Json{{"code", mcp::kInvalidParams}, {"message", kUrlFiltersExclusiveMessage}}));
  EXPECT_EQ(tool_text(answers[5]), "--from must not be later than --to (usage) [error]");
  EXPECT_EQ(answers[6]["result"], Json::object());
  EXPECT_EQ(answers[7]["result"]["tools"].size(), 5u);

  app.socket->release_held();
  for (int n = 0; n < calls; ++n) {
    const Json answer = child.pipes.next_message();
    EXPECT_GE(answer["id"], 100);
    const Json widened = Json::parse(tool_text(answer));
    EXPECT_EQ(widened["scopeClamped"], false);
    EXPECT_EQ(widened["results"].size(), 3u);
  }
  EXPECT_EQ(app.socket->received().size(), static_cast<std::size_t>(calls));
}

INSTANTIATE_TEST_SUITE_P(Calls, McpBinaryWaiting,
                         ::testing::Values(static_cast<int>(mcp::kMaxToolCallsAtOnce) + 1, 20),
                         [](const auto& info) { return std::to_string(info.param) + "_waiting"; });

// A client that goes while every call under way waits on the desktop app's approval, and more
// calls wait for a place. Once it has closed both pipes, or stopped reading (also while it keeps
// its input open), the server asks the app nothing more, starts none of the waiting calls (each
// would write an audit event), ends the approval waits and exits with status 0, as for a closed
// input, saying nothing. A client that closes only its input and goes on reading gets every
// answer.
TEST(McpBinary, AClientThatHasGoneEndsTheWaitsOnTheAppAndStartsNoFurtherCall) {
  enum class Leaving { BothPipes, OutputOnly, InputOnly };
  struct Case {
    std::string_view label;
    Leaving leaving;
    int status;
    std::string_view err;
  };
  const Case cases[] = {
      {"both pipes closed", Leaving::BothPipes, 0, ""},
      {"output closed, input left open", Leaving::OutputOnly, 0, ""},
      {"input closed, answers read", Leaving::InputOnly, 0, ""},
  };
  const auto held = mcp::kMaxToolCallsUnderWay;
  const auto queued = mcp::kMaxToolCallsAtOnce;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a grant each call is refused (one audit event) and asks the app, which holds every
    // approval; the calls past the bound under way wait for a place.
    AppConfig app;
    const std::vector<ScriptedAnswer> script(held, {Action::Hold, verdict_line("denied")});
    app.socket.emplace(app.files, script);
    McpChild child(app, testing::kTestWaitsProgram,
                   testing::approval_waits_environment(script, *app.socket));
    ASSERT_TRUE(shake_hands(child));
    for (std::size_t n = 0; n < held + queued; ++n) {
      child.pipes.send(call(static_cast<int>(100 + n), "search", {{"query", "marzipan"}}));
    }
    ASSERT_TRUE(app.socket->await_received(held))
        << "not every call asked the app: " << app.socket->received().size();
    EXPECT_EQ(app.files.read_audit_events().size(), held);

    // Each call past the bound, once started, asks the app twice (it is started again after the
    // first connection closes unanswered) and is answered that it cannot be reached.
    std::size_t asked = held;
    std::size_t audited = held;
    switch (c.leaving) {
      case Leaving::BothPipes:
        child.pipes.close_output();
        child.pipes.close_input();
        break;
      case Leaving::OutputOnly:
        child.pipes.close_output();
        break;
      case Leaving::InputOnly: {
        child.pipes.close_input();
        app.socket->release_held();
        std::map<std::string, int> answers;
        for (std::size_t n = 0; n < held + queued; ++n) {
          ++answers[tool_text(child.pipes.next_message())];
        }
        EXPECT_EQ(answers, (std::map<std::string, int>{
                               {"CLI Access approval was denied. (authorization_denied) [error]",
                                static_cast<int>(held)},
                               {"Zarvo app is unavailable. (app_unavailable) [error]",
                                static_cast<int>(queued)}}));
        EXPECT_TRUE(child.pipes.output_ended());
        asked += 2 * queued;
        audited += queued;
        break;
      }
    }
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status) << "the server goes on";
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(child.standard_error(), c.err);
    // Answers released now find nobody waiting for them.
    app.socket->release_held();
    EXPECT_EQ(app.socket->received().size(), asked);
    EXPECT_EQ(app.files.read_audit_events().size(), audited);
  }
}

// The lines of `path`, once `count` of them are `line`; as they are when that has not come within
// 60 s.
std::vector<std::string> await_lines(const std::filesystem::path& path, std::string_view line,
                                     std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream text(std::filesystem::exists(path) ? testing::read_file(path) : "");
    for (std::string read; std::getline(text, read);) lines.push_back(read);
    if (static_cast<std::size_t>(std::ranges::count(lines, line)) >= count ||
        std::chrono::steady_clock::now() >= give_up) {
      return lines;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Calls at work in the capture index when the client goes, each in a statement that only its
// budget can stop: the budgets are used up, so each statement stops at its next check and ends
// its call with the budget's error, which no audit event records, and the server exits with
// status 0, saying nothing, whether the client closed both pipes or only stopped reading.
TEST(McpBinary, CallsAtWorkWhenTheClientGoesStopAtTheirNextBudgetCheckUnaudited) {
  constexpr std::size_t kCalls = 2;
  for (const auto& leaving : testing::kClientLeavings) {
    SCOPED_TRACE(leaving.label);
    AppConfig app;
    app.files.write_grants({agent_grant(std::nullopt)});
    const auto mark = app.dir.path() / "search-mark";
    McpChild child(app, testing::kEndlessSearchProgram,
                   {"ZARVO_TEST_SEARCH_MARK=" + mark.string()});
    ASSERT_TRUE(shake_hands(child));
    for (std::size_t n = 0; n < kCalls; ++n) {
      child.pipes.send(call(static_cast<int>(100 + n), "search", {{"query", "marzipan"}}));
    }
    ASSERT_EQ(static_cast<std::size_t>(
                  std::ranges::count(await_lines(mark, "started", kCalls), "started")),
              kCalls);
    child.pipes.leave(leaving);
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status) << "the calls at work go on";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(child.standard_error(), "");
    const std::string stopped =
        "ended: the request needs more work than allowed; narrow the query or its filters";
    EXPECT_EQ(await_lines(mark, stopped, kCalls),
              (std::vector<std::string>{"started", "started", stopped, stopped}));
    EXPECT_FALSE(std::filesystem::exists(app.files.audit_path())) << "an audit event was written";
  }
}

// Waits until the server has filled its output pipe (its last page in use) without the test
// reading any of it; false when it has not within 60 s.
bool await_full_output(testing::McpPipes& pipes) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (pipes.unread_output_bytes() + 4096 <= pipes.output_capacity()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A client that goes after the handshake, by closing its reading end, is done with the server,
// which exits with status 0 and says nothing, whether or not answers were still waiting to be
// written.
TEST(McpBinary, AClientGoneAfterTheHandshakeEndsTheServerWithStatus0WhateverWasQueued) {
  struct Case {
    std::string_view label;
    bool queued;
  };
  const Case cases[] = {{"answers queued", true}, {"nothing queued", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AppConfig app;
    McpChild child(app);
    ASSERT_TRUE(shake_hands(child));
    if (c.queued) {
      // Answers of about two and a half times what the pipe holds.
      std::string pings;
      for (int n = 0; n < 4000; ++n) {
        pings += R"({"jsonrpc":"2.0","id":)" + std::to_string(1000 + n) + R"(,"method":"ping"})";
        pings += "\n";
      }
      child.pipes.write_all(pings);
      ASSERT_TRUE(await_full_output(child.pipes));
    }
    child.pipes.close_output();
    child.pipes.close_input();
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status) << "the server goes on";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(child.standard_error(), "");
  }
}

// A client that reads nothing from the start: the handshake is never answered, and the server
// ends with status 20 as for an input that ended before it.
TEST(McpBinary, AClientGoneBeforeTheHandshakeWasAnsweredEndsTheServerWithStatus20) {
  AppConfig app;
  int input[2], output[2], error[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
  ::close(output[0]);
  const std::string request = initialize() + "\n";
  ASSERT_EQ(::write(input[1], request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  ::close(input[1]);
  const int status = run_on_descriptors(app, input[0], output[1], error[1]);
  for (int fd : {input[0], output[1], error[1]}) ::close(fd);
  EXPECT_EQ(status, 20);
  EXPECT_EQ(read_all(error[0]), kClosedBeforeHandshake);
  ::close(error[0]);
}

// The server's reads and writes switch its standard streams to non-blocking mode; the open files
// it shares with its caller are handed back as they were.
TEST(McpBinary, StandardStreamsSharedWithTheCallerAreLeftBlocking) {
  AppConfig app;
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string requests = initialize() + "\n" + kInitialized + "\n";
  ASSERT_EQ(::write(input[1], requests.data(), requests.size()),
            static_cast<ssize_t>(requests.size()));
  ::close(input[1]);
  EXPECT_EQ(run_on_descriptors(app, input[0], output[1], output[1]), 0);
  EXPECT_EQ(::fcntl(input[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::fcntl(output[1], F_GETFL) & O_NONBLOCK, 0);
  for (int fd : {input[0], output[0], output[1]}) ::close(fd);
}

}  // namespace
}  // namespace zarvo
