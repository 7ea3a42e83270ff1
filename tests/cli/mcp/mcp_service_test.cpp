// The MCP server kit over real pipes with a scripted program behind it: the handshake and version
// negotiation, the default answers, lines that are not requests, requests served side by side,
// how few tool calls work at once while the others wait in order, how calls waiting outside the
// program leave their places and take them back, how reading waits once too many calls wait or
// for a client that reads no answers, and how the service ends when the client closes its input
// or goes away.
#include "cli/mcp/mcp_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "cli/mcp/line_reader.h"
#include "cli/mcp/mcp_test_peer.h"
#include "sql/request_budget.h"
#include "strict_json/json_value_builder.h"

namespace zarvo::mcp {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using Json = nlohmann::ordered_json;
using Outcome = boost::system::result<void, std::string>;

// The `park` calls of the scripted program: each one counts as running from its start until it
// ends, and it ends when the test lets it go by its number, from the test's own thread.
class ParkedCalls {
 public:
  // On the server's thread: call `n` starts and waits. Registering and starting to wait happen
  // without a suspension between them, so a cancel posted to the server's thread always finds
  // the wait.
  boost::asio::awaitable<void> park(int n) {
    auto gate = std::make_shared<boost::asio::steady_timer>(
        co_await boost::asio::this_coro::executor, boost::asio::steady_timer::time_point::max());
    bool wait = false;
    {
      const std::lock_guard lock(mutex_);
      started_.push_back(n);
      most_running_ = std::max(most_running_, ++running_);
      if (!all_let_go_) {
        gates_[n] = gate;
        wait = true;
      }
    }
    changed_.notify_all();
    if (wait) {
      boost::system::error_code released;
      co_await gate->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, released));
    }
    const std::lock_guard lock(mutex_);
    --running_;
  }

  // Lets call `n` go once it and `count` calls in all have started; false when they did not
  // start within 20 s.
  bool let_go(int n, std::size_t count, boost::asio::io_context& server) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return gates_.contains(n) && started_.size() >= count; })) {
      return false;
    }
    boost::asio::post(server, [gate = gates_.extract(n).mapped()] { gate->cancel(); });
    return true;
  }

  // Waits until `count` calls have started; false when they did not within 20 s.
  bool await_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return started_.size() >= count; });
  }

  // Lets every call go, those parked and those still to come, so that the server can end even
  // when a test stops early.
  void let_all_go(boost::asio::io_context& server) {
    const std::lock_guard lock(mutex_);
    all_let_go_ = true;
    for (auto& [n, gate] : gates_) boost::asio::post(server, [gate] { gate->cancel(); });
    gates_.clear();
  }

  std::vector<int> started() const {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t most_running() const {
    const std::lock_guard lock(mutex_);
    return most_running_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::shared_ptr<boost::asio::steady_timer>> gates_;  // the calls not let go yet
  std::vector<int> started_;
  std::size_t running_ = 0;
  std::size_t most_running_ = 0;
  bool all_let_go_ = false;
};

// The places of the scripted program's calls as the program sees them: a call is at work from the
// start of its run until it gives its place up, and from taking one again until its run ends. The
// events, in order: "start <n>" and "again <n>" when a call with argument `n` gets to work.
class PlacesSeen {
 public:
  void at_work(const std::string& event) {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back(event);
      most_at_work_ = std::max(most_at_work_, ++at_work_);
    }
    changed_.notify_all();
  }
  void left_work() {
    const std::lock_guard lock(mutex_);
    --at_work_;
  }
  void returning(int change) {
    {
      const std::lock_guard lock(mutex_);
      returning_ += change;
    }
    changed_.notify_all();
  }

  // Waits until `count` calls wait to take a place again; false when they did not within 20 s.
  bool await_returning(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return returning_ >= static_cast<int>(count); });
  }

  std::vector<std::string> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t most_at_work() const {
    const std::lock_guard lock(mutex_);
    return most_at_work_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::size_t at_work_ = 0;
  std::size_t most_at_work_ = 0;
  int returning_ = 0;
};

// The kit's place of one call, seen by PlacesSeen on its way.
class SeenPlace final : public WorkPlace {
 public:
  SeenPlace(WorkPlace& place, PlacesSeen& seen, std::string label)
      : place_(place), seen_(seen), label_(std::move(label)) {
    seen_.at_work("start " + label_);
  }
  ~SeenPlace() override {
    if (held_) seen_.left_work();
  }
  void give_up() override {
    if (held_) seen_.left_work();
    held_ = false;
    place_.give_up();
  }
  boost::asio::awaitable<void> take_again() override {
    if (held_) co_return;
    seen_.returning(1);
    co_await place_.take_again();
    seen_.returning(-1);
    if (place_.abandoned()) co_return;  // the kit gives an abandoned call no place
    held_ = true;
    seen_.at_work("again " + label_);
  }
  bool abandoned() const override { return place_.abandoned(); }
  boost::asio::awaitable<void> until_abandoned() override { return place_.until_abandoned(); }
  void stop_when_abandoned(const std::shared_ptr<sql::RequestBudget>& budget) override {
    place_.stop_when_abandoned(budget);
  }

 private:
  WorkPlace& place_;
  PlacesSeen& seen_;
  std::string label_;
  bool held_ = true;
};

// Tools: `echo` answers its arguments as text; `hold` waits until a `release` call comes; `park`
// waits until the test lets it go (ParkedCalls); `approve` parks as `work` first when that is
// given, then gives its place up, waits like `park` as `n` until let go or abandoned, and takes a
// place again before it answers, as a call waiting on the desktop app does, holding meanwhile a
// request budget that its place is to use up once abandoned (kept in `budgets`). A call whose
// arguments hold `refuse` is refused before it waits for a place.
class ScriptedProgram final : public ServerHandler {
 public:
  InitializeAnswer initialize_answer() const override {
    InitializeAnswer answer;
    answer.capabilities = Json{{"tools", Json::object()}};
    answer.server_info = {"scripted", "9.9"};
    answer.instructions = "be brief";
    return answer;
  }
  std::vector<ToolDefinition> list_tools() const override {
    std::vector<ToolDefinition> tools;
    for (const char* name : {"approve", "echo", "hold", "park", "release"}) {
      tools.push_back({name, std::string("the ") + name + " tool", Json{{"type", "object"}}});
    }
    return tools;
  }
  std::optional<ToolDefinition> get_tool(std::string_view name) const override {
    for (auto& tool : list_tools()) {
      if (tool.name == name) return tool;
    }
    return std::nullopt;
  }
  // The arguments are read as the program's own decoder reads them, with its depth limit; what
  // it cannot read is refused.
  std::variant<ToolRun, RpcError> prepare_tool_call(
      std::string_view name, std::string_view arguments_text) const override {
    ++calls_read;
    StrictJsonReader reader(arguments_text);
    auto read = read_json_value<Json>(reader, /*last_key_wins=*/true);
    if (!read) return RpcError{kInvalidParams, "unreadable: " + read.error().message};
    if (read->contains("refuse")) return RpcError{kInvalidParams, "refused"};
    return [this, name = std::string(name), arguments = std::move(*read)](WorkPlace& place) {
      return run(name, arguments, place);
    };
  }

  // The tool calls the kit has read, each counted as it is read.
  mutable std::atomic<std::size_t> calls_read{0};
  mutable ParkedCalls parked;
  mutable PlacesSeen places;
  // Read only once the service has ended.
  mutable std::vector<std::shared_ptr<sql::RequestBudget>> budgets;

 private:
  boost::asio::awaitable<ToolCallOutcome> run(std::string name, Json arguments,
                                              WorkPlace& kit_place) const {
    SeenPlace place(kit_place, places, arguments.contains("n") ? arguments["n"].dump() : name);
    if (name == "hold") {
      held_.emplace(co_await boost::asio::this_coro::executor);
      held_->expires_at(boost::asio::steady_timer::time_point::max());
      boost::system::error_code released;
      co_await held_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, released));
      held_.reset();  // the timer must not outlive the io_context it belongs to
      co_return CallToolResult{"held " + arguments.dump(), false};
    }
    if (name == "park") {
      co_await parked.park(arguments.at("n").get<int>());
      co_return CallToolResult{"parked", false};
    }
    if (name == "approve") {
      if (arguments.contains("work")) co_await parked.park(arguments["work"].get<int>());
      budgets.push_back(std::make_shared<sql::RequestBudget>(sql::RequestLimits{}));
      place.stop_when_abandoned(budgets.back());
      place.give_up();
      co_await (parked.park(arguments.at("n").get<int>()) || place.until_abandoned());
      co_await place.take_again();
      co_return CallToolResult{"approved", false};
    }
    if (name == "release") {
      if (held_) held_->cancel();
      co_return CallToolResult{"released", false};
    }
    co_return CallToolResult{arguments.dump(), arguments.contains("fail")};
  }

  mutable std::optional<boost::asio::steady_timer> held_;
};

// One served connection: the pipes, the program and the service on its own thread. The pipes go
// first at the end, so that the service sees its input end and the thread can be joined.
struct Connection {
  ScriptedProgram program;
  std::unique_ptr<testing::ServerThread<Outcome>> server;
  testing::McpPipes pipes;

  Connection() {
    const int input = pipes.server_input();
    const int output = pipes.server_output();
    server = std::make_unique<testing::ServerThread<Outcome>>(
        [this, input, output] { return serve_mcp(program, input, output); });
  }
  // The service ends before the pipes close, so it never writes into a closed pipe.
  ~Connection() {
    pipes.close_input();
    server.reset();
  }

  Json request(int id, std::string_view method, Json params = nullptr) {
    Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    pipes.send(message.dump());
    return pipes.next_message();
  }
  void initialize(std::string_view version = "2025-06-18") {
    request(0, "initialize",
            Json{{"protocolVersion", version},
                 {"capabilities", Json::object()},
                 {"clientInfo", Json{{"name", "test"}, {"version", "1"}}}});
    pipes.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  Outcome finish() {
    pipes.close_input();
    return server->wait();
  }
  // Whether the server has stopped reading: over many turns of its thread, each run after the
  // work that was ready at the turn before, it takes in no byte and reads no call, where a server
  // that reads takes a call every turn or two; unless `input_may_end`, input waits for it all the
  // while. A server that hangs counts as stopped and fails on its answers.
  bool stopped_reading(bool input_may_end = false) {
    const std::size_t unread = pipes.unread_input_bytes();
    const std::size_t calls = program.calls_read;
    if (unread == 0 && !input_may_end) return false;
    for (int turn = 0; turn < 16; ++turn) {
      if (!server->await_turn()) return true;
      if (pipes.unread_input_bytes() != unread || program.calls_read != calls) return false;
    }
    return true;
  }
};

std::string result_of(int id, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + std::string(result) +
         "}";
}

std::string error_of(int id, int code, std::string_view message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}
      .dump();
}

TEST(McpService, AnswersKnownVersionsAsAskedAndAnyOtherWithTheFallback) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"},  {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"},  {"2024-10-07", "2025-11-25"},
      {"", "2025-11-25"},           {"2025-06-18 ", "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    Connection c;
    c.pipes.send(Json{{"jsonrpc", "2.0"},
                      {"id", "init"},
                      {"method", "initialize"},
                      {"params", {{"protocolVersion", asked}, {"capabilities", Json::object()}}}}
                     .dump());
    EXPECT_EQ(*c.pipes.next_line(),
              R"({"jsonrpc":"2.0","id":"init","result":{"protocolVersion":")" +
                  std::string(answered) +
                  R"(","capabilities":{"tools":{}},"serverInfo":{"name":"scripted",)"
                  R"("version":"9.9"},"instructions":"be brief"}})")
        << asked;
    EXPECT_TRUE(c.finish()) << asked;
  }
}

TEST(McpService, ServesOnlyPingAndInitializeBeforeTheHandshake) {
  Connection c;
  EXPECT_EQ(c.request(1, "tools/list").dump(),
            error_of(1, -32600, "Invalid Request: the server is not initialized"));
  EXPECT_EQ(c.request(2, "ping").dump(), result_of(2, "{}"));
  EXPECT_EQ(c.request(3, "initialize", Json{{"capabilities", Json::object()}}).dump(),
            error_of(3, -32602, "Invalid params: initialize needs a protocolVersion text"));
  c.initialize();
  EXPECT_EQ(c.request(4, "initialize", Json{{"protocolVersion", "2025-06-18"}}).dump(),
            error_of(4, -32600, "Invalid Request: the server is already initialized"));
  EXPECT_EQ(c.request(5, "tools/list")["result"]["tools"].size(), 5u);
  EXPECT_TRUE(c.finish());
}

TEST(McpService, GivesDefaultAnswersToMethodsTheProgramDoesNotImplement) {
  Connection c;
  c.initialize();
  const std::pair<std::string_view, std::string> cases[] = {
      {"resources/list", result_of(1, R"({"resources":[]})")},
      {"resources/templates/list", result_of(1, R"({"resourceTemplates":[]})")},
      {"prompts/list", result_of(1, R"({"prompts":[]})")},
      {"prompts/get", error_of(1, -32601, "prompts/get")},
      {"resources/read", error_of(1, -32601, "resources/read")},
      {"resources/subscribe", error_of(1, -32601, "resources/subscribe")},
      {"resources/unsubscribe", error_of(1, -32601, "resources/unsubscribe")},
      {"logging/setLevel", error_of(1, -32601, "logging/setLevel")},
      {"tasks/get", error_of(1, -32601, "tasks/get")},
      {"tasks/list", error_of(1, -32601, "tasks/list")},
      {"tasks/cancel", error_of(1, -32601, "tasks/cancel")},
      {"tasks/result", error_of(1, -32601, "tasks/result")},
      {"completion/complete", error_of(1, -32601, "completion/complete")},
      {"no/such/method", error_of(1, -32601, "no/such/method")},
      {"ping", result_of(1, "{}")},
  };
  for (const auto& [method, answer] : cases) {
    EXPECT_EQ(c.request(1, method, Json::object()).dump(), answer) << method;
  }
  EXPECT_TRUE(c.finish());
}

TEST(McpService, ToolCallsReachTheProgramOnlyForKnownToolsWithoutTasks) {
  Connection c;
  c.initialize();
  struct Case {
    std::string_view label;
    Json params;
    std::string answer;
  };
  const Case cases[] = {
      {"arguments handed over", Json{{"name", "echo"}, {"arguments", {{"b", 1}, {"a", 2}}}},
       result_of(1, R"({"content":[{"type":"text","text":"{\"b\":1,\"a\":2}"}],"isError":false})")},
      {"no arguments is an empty object", Json{{"name", "echo"}},
       result_of(1, R"({"content":[{"type":"text","text":"{}"}],"isError":false})")},
      {"null arguments is an empty object", Json{{"name", "echo"}, {"arguments", nullptr}},
       result_of(1, R"({"content":[{"type":"text","text":"{}"}],"isError":false})")},
      {"a failed tool result", Json{{"name", "echo"}, {"arguments", {{"fail", true}}}},
       result_of(1, R"({"content":[{"type":"text","text":"{\"fail\":true}"}],"isError":true})")},
      {"the program's refusal", Json{{"name", "echo"}, {"arguments", {{"refuse", 1}}}},
       error_of(1, -32602, "refused")},
      {"unknown tool", Json{{"name", "echoes"}}, error_of(1, -32602, "tool not found")},
      {"task-based call of a known tool",
       Json{{"name", "echo"}, {"arguments", Json::object()}, {"task", {{"ttl", 1000}}}},
       error_of(1, -32602, "Tool does not support task-based invocation")},
      {"task-based call of an unknown tool", Json{{"name", "nope"}, {"task", Json::object()}},
       error_of(1, -32602, "tool not found")},
      {"no tool name", Json{{"arguments", Json::object()}},
       error_of(1, -32602, "Invalid params: tools/call needs a tool name")},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.request(1, "tools/call", k.params).dump(), k.answer) << k.label;
  }
  EXPECT_TRUE(c.finish());
}

TEST(McpService, LinesThatAreNotRequestsGetTheirErrorOrNothingAndServingGoesOn) {
  Connection c;
  c.initialize();
  const std::string too_long(kMaxInputLineBytes + 1, ' ');
  c.pipes.write_all(
      "not json\n"
      "\n"
      "[1,2]\n"
      "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"tools/list\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":5}\n"
      "{\"id\":8,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\",\"params\":{\"q\":\"\xff\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":10}\n" +
      too_long + "\n" + "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"ping\"}\n");
  EXPECT_EQ(c.pipes.next_message().dump(),
            error_of(7, -32600, "Invalid Request: method must be a string"));
  EXPECT_EQ(c.pipes.next_message().dump(),
            error_of(8, -32600, "Invalid Request: jsonrpc must be \"2.0\""));
  EXPECT_EQ(c.pipes.next_message().dump(), error_of(9, -32700, "Parse error: invalid UTF-8"));
  EXPECT_EQ(c.pipes.next_message().dump(),
            error_of(10, -32600, "Invalid Request: a request needs a method"));
  EXPECT_EQ(c.pipes.next_message().dump(), result_of(11, "{}"));
  // A line of exactly the limit is still read.
  std::string at_limit = R"({"jsonrpc":"2.0","id":12,"method":"ping"})";
  at_limit.resize(kMaxInputLineBytes, ' ');
  c.pipes.send(at_limit);
  EXPECT_EQ(c.pipes.next_message().dump(), result_of(12, "{}"));
  EXPECT_TRUE(c.finish());
  EXPECT_TRUE(c.pipes.output_ended());
}

// Nesting is limited while the line is read, so a deep line never builds a value that copying it
// would recurse through: a line past the limit is refused as a parse error with its id. Tool
// arguments are left to the program, which reads them with a limit of its own.
TEST(McpService, ALineNestedPastTheDepthLimitIsRefusedWithItsIdAndServingGoesOn) {
  Connection c;
  c.initialize();
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // The message object is the first level, `params` the second.
  const auto ping = [](int id, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":)" +
           params + "}";
  };
  // The arguments object is the first level of the text the program reads.
  const auto echo = [](int id, const std::string& value) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"echo","arguments":{"x":)" + value + "}}}";
  };
  const std::string too_deep = "recursion limit exceeded at line 1 column ";
  struct Case {
    std::string_view label;
    int id;
    std::string line;
    int code;             // 0: a result
    std::string message;  // the start of the error's message
  };
  const Case cases[] = {
      {"params at the limit", 1, ping(1, nested(kMaxMessageDepth - 1)), 0, ""},
      {"params one level past the limit", 2, ping(2, nested(kMaxMessageDepth)), kParseError,
       "Parse error: " + too_deep},
      {"100,000 levels in params", 3, ping(3, nested(100'000)), kParseError,
       "Parse error: " + too_deep},
      {"arguments at the limit", 4, echo(4, nested(kMaxMessageDepth - 1)), 0, ""},
      {"arguments one level past the limit", 5, echo(5, nested(kMaxMessageDepth)), kInvalidParams,
       "unreadable: recursion limit exceeded"},
      {"100,000 levels in arguments", 6, echo(6, nested(100'000)), kInvalidParams,
       "unreadable: recursion limit exceeded"},
  };
  int next_id = 100;
  for (const Case& k : cases) {
    c.pipes.send(k.line);
    const int ping_id = ++next_id;
    c.pipes.send(ping(ping_id, "{}"));
    const Json answer = c.pipes.next_message();
    EXPECT_EQ(answer["id"], k.id) << k.label;
    if (k.code == 0) {
      EXPECT_TRUE(answer.contains("result")) << k.label << ": " << answer.dump().substr(0, 200);
    } else {
      EXPECT_EQ(answer["error"]["code"], k.code) << k.label;
      EXPECT_THAT(answer["error"]["message"].get<std::string>(), ::testing::StartsWith(k.message))
          << k.label;
    }
    EXPECT_EQ(c.pipes.next_message().dump(), result_of(ping_id, "{}")) << k.label;
  }
  EXPECT_TRUE(c.finish());
}

TEST(McpService, AWaitingCallHoldsUpNoOtherRequest) {
  Connection c;
  c.initialize();
  c.pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hold"}})");
  EXPECT_EQ(c.request(2, "tools/list")["id"], 2);
  EXPECT_EQ(c.request(3, "tools/call", Json{{"name", "echo"}})["id"], 3);
  c.pipes.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"release"}})");
  EXPECT_EQ(c.pipes.next_message()["id"], 4);
  EXPECT_EQ(c.pipes.next_message().dump(),
            result_of(1, R"({"content":[{"type":"text","text":"held {}"}],"isError":false})"));
  EXPECT_TRUE(c.finish());
}

TEST(McpService, ACallInFlightWhenTheInputEndsIsAnsweredBeforeTheServiceEnds) {
  Connection c;
  c.initialize();
  c.pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hold"}})");
  c.pipes.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"release"}})");
  c.pipes.close_input();
  const auto outcome = c.server->wait();
  EXPECT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(c.pipes.next_message()["id"], 2);
  EXPECT_EQ(c.pipes.next_message()["id"], 1);
  EXPECT_TRUE(c.pipes.output_ended());
}

std::string tool_call_line(int id, std::string_view tool, const Json& arguments) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

// Lets every parked call go at the end of a test, so that the server can end even when the test
// stops early.
struct LetAllGo {
  Connection& c;
  ~LetAllGo() { c.program.parked.let_all_go(c.server->context()); }
};

TEST(McpService, RunsAtMostTheCapOfToolCallsAtOnceInArrivalOrderAndAnswersAPingBehindThem) {
  Connection c;
  c.initialize();
  const int calls = 3 * static_cast<int>(kMaxToolCallsAtOnce);
  std::string burst;
  for (int n = 1; n <= calls; ++n) burst += tool_call_line(n, "park", Json{{"n", n}});
  burst += R"({"jsonrpc":"2.0","id":"after","method":"ping"})"
           "\n";
  c.pipes.write_all(burst);
  LetAllGo let_all_go{c};
  // The ping behind the calls is answered while every one of them still runs or waits.
  EXPECT_EQ(c.pipes.next_message().dump(), R"({"jsonrpc":"2.0","id":"after","result":{}})");
  // Calls still waiting for a place when the input ends are served all the same.
  c.pipes.close_input();
  // Each call is let go only once the calls after it that may run beside it have started.
  for (int n = 1; n <= calls; ++n) {
    const auto started = std::min<std::size_t>(n + kMaxToolCallsAtOnce - 1, calls);
    ASSERT_TRUE(c.program.parked.let_go(n, started, c.server->context())) << n;
  }

  std::vector<Json> answered;
  for (int i = 0; i < calls; ++i) answered.push_back(c.pipes.next_message()["id"]);
  const auto outcome = c.server->wait();
  EXPECT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(c.pipes.output_ended());

  EXPECT_EQ(c.program.parked.most_running(), kMaxToolCallsAtOnce);
  std::vector<int> arrival(static_cast<std::size_t>(calls));
  std::iota(arrival.begin(), arrival.end(), 1);
  EXPECT_EQ(c.program.parked.started(), arrival);
  EXPECT_EQ(answered, std::vector<Json>(arrival.begin(), arrival.end()));
}

std::string numbered(std::string_view prefix, int from, int to) {
  std::string events;
  for (int n = from; n <= to; ++n) events += std::string(prefix) + std::to_string(n) + ",";
  return events;
}

// Calls waiting outside the program give their places up: a call behind them works at once, a
// refused one needs no place, and never more than the cap work. Returning, they take the next
// free places before any call that has not started, in the order they returned.
TEST(McpService, CallsWaitingOutsideLeaveTheirPlacesAndTakeThemAgainBeforeNewCalls) {
  const int cap = static_cast<int>(kMaxToolCallsAtOnce);
  for (const int waiting : {cap + 1, 20}) {
    SCOPED_TRACE(std::to_string(waiting) + " calls waiting outside");
    Connection c;
    c.initialize();
    LetAllGo let_all_go{c};
    std::string burst;
    for (int n = 1; n <= waiting; ++n) burst += tool_call_line(n, "approve", Json{{"n", n}});
    c.pipes.write_all(burst);
    ASSERT_TRUE(c.program.parked.await_started(static_cast<std::size_t>(waiting)));

    c.pipes.write_all(tool_call_line(1000, "echo", Json{{"x", 1}}) +
                      tool_call_line(1001, "echo", Json{{"refuse", 1}}));
    EXPECT_EQ(c.pipes.next_message()["id"], 1000);
    EXPECT_EQ(c.pipes.next_message().dump(), error_of(1001, -32602, "refused"));

    // Twice the cap of calls that work: half of them work, half wait for a place.
    burst.clear();
    for (int n = 101; n <= 100 + 2 * cap; ++n) burst += tool_call_line(n, "park", Json{{"n", n}});
    c.pipes.write_all(burst);
    const auto parked = static_cast<std::size_t>(waiting + cap);
    ASSERT_TRUE(c.program.parked.await_started(parked));
    for (int n = 1; n <= waiting; ++n) {
      ASSERT_TRUE(c.program.parked.let_go(n, parked, c.server->context())) << n;
    }
    ASSERT_TRUE(c.program.places.await_returning(static_cast<std::size_t>(waiting)));
    ASSERT_TRUE(c.program.parked.let_go(101, parked, c.server->context()));
    EXPECT_EQ(c.pipes.next_message()["id"], 101);
    for (int n = 1; n <= waiting; ++n) EXPECT_EQ(c.pipes.next_message()["id"], n);
    c.program.parked.let_all_go(c.server->context());
    for (int n = 102; n <= 100 + 2 * cap; ++n) c.pipes.next_message();
    EXPECT_TRUE(c.finish());

    std::string events;
    for (const auto& event : c.program.places.events()) events += event + ",";
    EXPECT_EQ(events, numbered("start ", 1, waiting) + "start echo," +
                          numbered("start ", 101, 100 + cap) + numbered("again ", 1, waiting) +
                          numbered("start ", 101 + cap, 100 + 2 * cap));
    EXPECT_EQ(c.program.places.most_at_work(), kMaxToolCallsAtOnce);
  }
}

// Once the bound of calls under way is reached, further calls wait for one to end, while other
// requests are answered.
TEST(McpService, CallsPastTheBoundUnderWayWaitForOneToEnd) {
  Connection c;
  c.initialize();
  LetAllGo let_all_go{c};
  const int under_way = static_cast<int>(kMaxToolCallsUnderWay);
  std::string burst;
  for (int n = 1; n <= under_way; ++n) burst += tool_call_line(n, "approve", Json{{"n", n}});
  burst += tool_call_line(1000, "echo", Json::object());
  burst += R"({"jsonrpc":"2.0","id":"after","method":"ping"})"
           "\n";
  c.pipes.write_all(burst);
  ASSERT_TRUE(c.program.parked.await_started(kMaxToolCallsUnderWay));
  EXPECT_EQ(c.pipes.next_message().dump(), R"({"jsonrpc":"2.0","id":"after","result":{}})");
  ASSERT_TRUE(c.program.parked.let_go(1, kMaxToolCallsUnderWay, c.server->context()));
  EXPECT_EQ(c.pipes.next_message()["id"], 1);
  EXPECT_EQ(c.pipes.next_message()["id"], 1000);
  EXPECT_EQ(c.program.places.events().back(), "start echo");
}

// Past the cap, calls wait without holding up reading until so many wait, or their texts hold so
// many bytes, that reading pauses: a ping read before the bound is answered at once, one read
// after it only once a call has ended and another has taken its place.
TEST(McpService, ReadingPausesOnceTheWaitingCallsReachTheirBound) {
  struct Case {
    std::string_view label;
    int waiting;            // the calls that wait behind the running ones
    std::size_t pad_bytes;  // in each waiting call's arguments
  };
  const Case cases[] = {
      {"as many calls as the bound", static_cast<int>(kMaxWaitingToolCalls), 0},
      {"three calls passing the byte bound", 3, kMaxWaitingToolCallBytes / 3 + 1},
  };
  for (const Case& k : cases) {
    Connection c;
    c.initialize();
    LetAllGo let_all_go{c};
    const int running = static_cast<int>(kMaxToolCallsAtOnce);
    const int calls = running + k.waiting;
    std::string burst;
    for (int n = 1; n <= calls; ++n) {
      Json arguments{{"n", n}};
      if (n > running) arguments["pad"] = std::string(k.pad_bytes, 'p');
      // The last waiting call reaches the bound.
      if (n == calls)
        burst += R"({"jsonrpc":"2.0","id":"before","method":"ping"})"
                 "\n";
      burst += tool_call_line(n, "park", arguments);
    }
    burst += R"({"jsonrpc":"2.0","id":"after","method":"ping"})"
             "\n";
    std::atomic<bool> burst_written = false;
    std::thread writer([&] {
      c.pipes.write_all(burst);
      burst_written = true;
    });
    EXPECT_EQ(c.pipes.next_message()["id"], "before") << k.label;
    // Reading pauses before the ping after the burst; a server that reads on has taken the whole
    // burst, and answered that ping, before any call is let go.
    for (;;) {
      const bool written = burst_written;
      if (c.stopped_reading() || (written && c.stopped_reading(true))) break;
    }
    const bool let_go = c.program.parked.let_go(1, kMaxToolCallsAtOnce, c.server->context());
    writer.join();
    ASSERT_TRUE(let_go) << k.label;
    EXPECT_EQ(c.pipes.next_message()["id"], 1) << k.label;
    EXPECT_EQ(c.pipes.next_message()["id"], "after") << k.label;
    EXPECT_EQ(c.program.parked.started().size(), kMaxToolCallsAtOnce + 1) << k.label;
  }
}

// Reading paused by the bound of waiting calls goes on as soon as some of them start, also when
// they take the places of calls gone to wait outside the program and no call has ended.
TEST(McpService, ReadingGoesOnOnceWaitingCallsTakeThePlacesOfCallsGoneOutside) {
  Connection c;
  c.initialize();
  LetAllGo let_all_go{c};
  const int cap = static_cast<int>(kMaxToolCallsAtOnce);
  const int last = 100 + static_cast<int>(kMaxWaitingToolCalls);
  std::string burst;
  for (int n = 1; n <= cap; ++n) {
    burst += tool_call_line(n, "approve", Json{{"work", n}, {"n", 1000 + n}});
  }
  for (int n = 101; n <= last; ++n) {
    // The last waiting call reaches the bound.
    if (n == last)
      burst += R"({"jsonrpc":"2.0","id":"before","method":"ping"})"
               "\n";
    burst += tool_call_line(n, "park", Json{{"n", n}});
  }
  burst += R"({"jsonrpc":"2.0","id":"after","method":"ping"})"
           "\n";
  c.pipes.write_all(burst);
  EXPECT_EQ(c.pipes.next_message()["id"], "before");
  // The calls at work go outside, where they stay, and parked calls take their places.
  for (int n = 1; n <= cap; ++n) {
    ASSERT_TRUE(c.program.parked.let_go(n, kMaxToolCallsAtOnce, c.server->context())) << n;
  }
  EXPECT_EQ(c.pipes.next_message()["id"], "after");
  // Each call gone outside has parked twice, and a waiting call has taken its place.
  EXPECT_TRUE(c.program.parked.await_started(3 * kMaxToolCallsAtOnce));
}

// A client that closes both pipes, or only stops reading, while every call under way waits
// outside the program and more wait for a place: the calls outside learn at once that their
// places are abandoned and take none again, the budgets they handed their places are used up, no
// waiting call starts, and the service ends as for a closed input, writing nothing.
TEST(McpService, AClientThatHasGoneAbandonsTheCallsOutsideAndStartsNoWaitingCall) {
  for (const auto& leaving : testing::kClientLeavings) {
    SCOPED_TRACE(leaving.label);
    Connection c;
    c.initialize();
    LetAllGo let_all_go{c};
    const int under_way = static_cast<int>(kMaxToolCallsUnderWay);
    std::string burst;
    for (int n = 1; n <= under_way; ++n) burst += tool_call_line(n, "approve", Json{{"n", n}});
    for (int n = 1; n <= static_cast<int>(kMaxToolCallsAtOnce); ++n) {
      burst += tool_call_line(1000 + n, "park", Json{{"n", 1000 + n}});
    }
    c.pipes.write_all(burst);
    ASSERT_TRUE(c.program.parked.await_started(kMaxToolCallsUnderWay));
    c.pipes.leave(leaving);
    const auto outcome = c.server->wait();
    EXPECT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(c.program.parked.started().size(), kMaxToolCallsUnderWay);
    EXPECT_EQ(c.program.places.events().size(), kMaxToolCallsUnderWay);  // no "again"
    EXPECT_EQ(std::ranges::count_if(c.program.budgets, [](const auto& b) { return b->spent(); }),
              under_way);
  }
}

TEST(McpService, StopsReadingWhileAnswersWaitForTheClientAndAnswersEveryRequestInOrderOnceRead) {
  Connection c;
  c.initialize();
  // Each answer is about as long as its request: 8 MiB of requests, twice the limit.
  const std::string padding(16 * 1024, 'p');
  constexpr int kCalls = 512;
  std::string requests;
  for (int n = 1; n <= kCalls; ++n) requests += tool_call_line(n, "echo", Json{{"pad", padding}});

  // The client writes what the server takes, reading no answer, until the server has stopped
  // reading or has taken every request.
  std::size_t written = 0;
  do {
    written += c.pipes.write_available(std::string_view(requests).substr(written));
  } while (written < requests.size() && !c.stopped_reading());
  const std::size_t read_by_server = written - c.pipes.unread_input_bytes();
  EXPECT_LT(written, requests.size());
  // The limit, and beyond it the answers of the tool calls running and of the line just read,
  // the server's read buffer and the output pipe: far less than 1 MiB.
  EXPECT_LE(read_by_server, kMaxPendingOutputBytes + (std::size_t{1} << 20));

  std::thread rest([&] { c.pipes.write_all(requests.substr(written)); });
  int out_of_order = 0;
  for (int n = 1; n <= kCalls; ++n) {
    const auto answer = c.pipes.next_line();
    if (!answer) {
      ADD_FAILURE() << "no answer " << n;
      break;
    }
    out_of_order += !answer->starts_with(R"({"jsonrpc":"2.0","id":)" + std::to_string(n) + ",");
  }
  rest.join();
  EXPECT_EQ(out_of_order, 0);
  EXPECT_TRUE(c.finish());
}

TEST(McpService, InputEndingBeforeTheHandshakeFailsTheServiceWithItsMessage) {
  Connection c;
  EXPECT_EQ(c.request(1, "ping").dump(), result_of(1, "{}"));
  const auto outcome = c.finish();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kClosedBeforeInitialize);
}

}  // namespace
}  // namespace zarvo::mcp
