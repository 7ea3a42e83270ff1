// The serving loop. The reader runs as one task; `initialize` is answered inside it, so no later
// line is looked at before the handshake state is set, and every other request is spawned as a
// task of its own. The session lives in this coroutine's frame, which ends only after the last
// task has finished and every answer has been written, so the tasks may refer to it.
// Flow control lives in the reader alone: before it reads a line it waits until the answers not
// yet written are few enough and the tool calls waiting for a place are few enough. A tool call
// is read and checked by the program at once (a refusal is answered there), then joins the end of
// the waiting line, and the line's head starts whenever a place is free and fewer than
// kMaxToolCallsUnderWay calls are under way, so calls start in the order they came. A place given
// up by a call that waits outside the program goes first to the calls returning from such a wait,
// in the order they returned, then to the waiting line. A task spawned runs up to its first wait
// before the next line is read, so an answer that is ready at once already counts against the
// limit when the reader looks again.
// The client has gone once a write to it fails, or once its output hangs up (HangupWatch, from
// the start: a client that stops reading but goes on writing has gone too). From then on nothing
// is read or written and no call starts: the waiting calls are dropped, the places of the calls
// under way report abandoned, so that a call waiting on something outside the program ends that
// wait and takes no place again, and the budgets of the capture indexes they opened are used up,
// so that a call at work stops at its next check. The service then ends as soon as the calls at
// work have ended. That is the end of serving, as a closed input is, unless the client went
// before the handshake's answer was written, or a write failed although somebody may still read.
#include "cli/mcp/mcp_service.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cli/mcp/descriptor_stream.h"
#include "cli/mcp/hangup_watch.h"
#include "cli/mcp/json_rpc.h"
#include "cli/mcp/line_reader.h"
#include "cli/mcp/line_writer.h"
#include "cli/mcp/wake_signal.h"

namespace zarvo::mcp {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTaskInvocationRefused = "Tool does not support task-based invocation";
constexpr std::string_view kToolNotFound = "tool not found";

// A request's answer: its result, or a JSON-RPC error.
using Answer = std::variant<Json, RpcError>;

// A tool call that has passed the checks, as it waits for a place: all it keeps. `bytes` is the
// size of the texts of its id, tool name and arguments as they were read.
struct ToolCall {
  RequestId id;
  ToolRun run;
  std::size_t bytes = 0;
};

class CallPlace;
struct Session;

// The client has gone: see the head of this file.
void client_gone(Session& session);

struct Session {
  // `input` and `output` are async streams already, so that the reactor has started and making
  // the session's timers takes no descriptor.
  Session(const ServerHandler& server_handler, const boost::asio::any_io_executor& executor,
          boost::asio::posix::stream_descriptor input, boost::asio::posix::stream_descriptor output)
      : handler(server_handler),
        reader(std::move(input)),
        output_fd(output.native_handle()),
        writer(std::move(output), [this] { client_gone(*this); }),
        moved_on(executor),
        left(executor) {}

  const ServerHandler& handler;
  LineReader reader;
  int output_fd;  // the writer's, watched for a hang-up
  LineWriter writer;
  bool initialized = false;
  // The writer's count of lines queued once the handshake's answer was: that answer is the line
  // of this number. 0 until then.
  std::size_t handshake_line = 0;
  // The client's name, version and capabilities as it announced them; kept with the connection
  // and read by nobody.
  Json client_info;
  Json client_capabilities;
  std::size_t in_flight = 0;             // requests spawned or waiting, not yet answered
  std::size_t tool_calls_at_work = 0;    // the places held, at most kMaxToolCallsAtOnce
  std::size_t tool_calls_under_way = 0;  // started, not ended, at most kMaxToolCallsUnderWay
  // The tool calls waiting for a place, in the order they came, and their bytes.
  std::deque<ToolCall> waiting;
  std::size_t waiting_bytes = 0;
  // The calls under way that gave their place up and wait for one again, in the order they
  // returned. Each waits in CallPlace::take_again, so it stays alive until it is handed a place.
  std::deque<CallPlace*> returning;
  // Notified whenever a request task ends or a waiting tool call starts, which is when the reader
  // may go on and the end of the service may come.
  WakeSignal moved_on;
  // The budgets of the capture indexes that the calls under way opened, used up when the client
  // goes; those of calls that have ended have expired.
  std::vector<std::weak_ptr<sql::RequestBudget>> budgets;
  // Set, and notified once, when the client has gone; `hung_up` when its output hung up.
  bool gone = false;
  bool hung_up = false;
  WakeSignal left;

  bool handshake_written() const {
    return handshake_line > 0 && writer.lines_written() >= handshake_line;
  }
};

void send(Session& session, const RequestId& id, Answer answer) {
  if (session.gone) return;  // nobody reads it
  try {
    if (auto* result = std::get_if<Json>(&answer)) {
      session.writer.write_line(result_message(id, std::move(*result)));
    } else {
      session.writer.write_line(error_message(id, std::get<RpcError>(answer)));
    }
  } catch (const nlohmann::json::exception& error) {
    session.writer.write_line(error_message(id, RpcError{kInternalError, error.what()}));
  }
}

RpcError invalid_params(std::string_view why) {
  return RpcError{kInvalidParams, "Invalid params: " + std::string(why)};
}

Answer answer_initialize(Session& session, const Json& params) {
  if (session.initialized) {
    return RpcError{kInvalidRequest, "Invalid Request: the server is already initialized"};
  }
  if (!params.is_object()) return invalid_params("initialize takes an object");
  const auto version = params.find("protocolVersion");
  if (version == params.end() || !version->is_string()) {
    return invalid_params("initialize needs a protocolVersion text");
  }
  session.client_info = params.value("clientInfo", Json());
  session.client_capabilities = params.value("capabilities", Json());
  session.initialized = true;
  return initialize_result_json(session.handler.initialize_answer(),
                                negotiate_protocol_version(version->get<std::string>()));
}

Json list_tools(const ServerHandler& handler) {
  Json tools = Json::array();
  for (const auto& tool : handler.list_tools()) tools.push_back(tool_definition_json(tool));
  Json result = Json::object();
  result["tools"] = std::move(tools);
  return result;
}

// The kit's checks of a tools/call and then the program's, which run as soon as it is read: the
// call that may run, or the refusal. `arguments` is the text of `params.arguments`, none when
// missing or null.
std::variant<ToolCall, RpcError> check_tool_call(const ServerHandler& handler, RequestId id,
                                                 const Json& params,
                                                 std::optional<std::string> arguments) {
  if (!params.is_object()) return invalid_params("tools/call takes an object");
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return invalid_params("tools/call needs a tool name");
  }
  std::string tool_name = name->get<std::string>();
  const auto tool = handler.get_tool(tool_name);
  const auto task = params.find("task");
  if (tool && task != params.end() && !task->is_null()) {
    return RpcError{kInvalidParams, std::string(kTaskInvocationRefused)};
  }
  if (!tool) return RpcError{kInvalidParams, std::string(kToolNotFound)};
  const std::string text = std::move(arguments).value_or("{}");
  auto prepared = handler.prepare_tool_call(tool_name, text);
  if (auto* refusal = std::get_if<RpcError>(&prepared)) return std::move(*refusal);
  const std::size_t bytes = tool_name.size() + text.size() +
                            (id.is_string() ? id.get_ref<const std::string&>().size() : 0);
  return ToolCall{std::move(id), std::get<ToolRun>(std::move(prepared)), bytes};
}

Json empty_list(std::string_view member) {
  Json result = Json::object();
  result[std::string(member)] = Json::array();
  return result;
}

boost::asio::awaitable<Answer> dispatch(const ServerHandler& handler, const Request& request) {
  const std::string& method = request.method;
  if (method == "ping") co_return Json::object();
  if (method == "tools/list") co_return list_tools(handler);
  if (method == "resources/list") co_return empty_list("resources");
  if (method == "resources/templates/list") co_return empty_list("resourceTemplates");
  if (method == "prompts/list") co_return empty_list("prompts");
  co_return RpcError{kMethodNotFound, method};
}

void request_ended(Session& session) {
  --session.in_flight;
  session.moved_on.notify();
}

boost::asio::awaitable<void> serve_request(Session& session, Request request) {
  Answer answer = Json();
  try {
    auto run = dispatch(session.handler, request);
    answer = co_await std::move(run);
  } catch (const std::exception& error) {
    answer = RpcError{kInternalError, error.what()};
  }
  send(session, request.id, std::move(answer));
  request_ended(session);
}

void hand_out_places(Session& session, const boost::asio::any_io_executor& executor);

// A running call's place, held from its start. Given up, it goes to the next call as
// hand_out_places says; taking one again waits in the returning line when none is free.
class CallPlace final : public WorkPlace {
 public:
  CallPlace(Session& session, const boost::asio::any_io_executor& executor)
      : session_(session), executor_(executor), handed_(executor) {}
  CallPlace(const CallPlace&) = delete;
  CallPlace& operator=(const CallPlace&) = delete;

  void give_up() override {
    if (!held_) return;
    held_ = false;
    --session_.tool_calls_at_work;
    hand_out_places(session_, executor_);
  }

  boost::asio::awaitable<void> take_again() override {
    if (held_ || session_.gone) co_return;
    // A free place with nobody returning before this call: hand_out_places gives every free
    // place to the returning line first, so a free place means that line is empty.
    if (session_.tool_calls_at_work < kMaxToolCallsAtOnce) {
      hand();
      co_return;
    }
    session_.returning.push_back(this);
    while (!held_ && !session_.gone) co_await handed_.wait();
  }

  bool abandoned() const override { return session_.gone; }

  void stop_when_abandoned(const std::shared_ptr<sql::RequestBudget>& budget) override {
    if (session_.gone) {
      budget->use_up();
      return;
    }
    std::erase_if(session_.budgets, [](const auto& kept) { return kept.expired(); });
    session_.budgets.push_back(budget);
  }

  boost::asio::awaitable<void> until_abandoned() override {
    if (!session_.gone) co_await session_.left.wait();
  }

  // Ends a wait in take_again: the client has gone, and the call goes on without a place.
  void wake() { handed_.notify(); }

  // Takes a free place for this call.
  void hand() {
    held_ = true;
    ++session_.tool_calls_at_work;
    handed_.notify();
  }

  // The call has ended: its place, when it holds one, is free.
  void release() {
    if (held_) --session_.tool_calls_at_work;
    held_ = false;
  }

 private:
  Session& session_;
  boost::asio::any_io_executor executor_;
  bool held_ = true;
  WakeSignal handed_;
};

boost::asio::awaitable<void> run_tool_call(Session& session, ToolCall call) {
  CallPlace place(session, co_await boost::asio::this_coro::executor);
  Answer answer = Json();
  try {
    auto run = call.run(place);
    const ToolCallOutcome outcome = co_await std::move(run);
    if (const auto* error = std::get_if<RpcError>(&outcome)) {
      answer = *error;
    } else {
      answer = call_tool_result_json(std::get<CallToolResult>(outcome));
    }
  } catch (const std::exception& error) {
    answer = RpcError{kInternalError, error.what()};
  }
  send(session, call.id, std::move(answer));
  place.release();
  --session.tool_calls_under_way;
  hand_out_places(session, co_await boost::asio::this_coro::executor);
  request_ended(session);
}

// Gives the free places away: first to the calls returning from a wait outside the program, in
// the order they returned, then to the waiting calls, first come first, while fewer than
// kMaxToolCallsUnderWay calls are under way.
void hand_out_places(Session& session, const boost::asio::any_io_executor& executor) {
  while (session.tool_calls_at_work < kMaxToolCallsAtOnce) {
    if (!session.returning.empty()) {
      CallPlace* returning = session.returning.front();
      session.returning.pop_front();
      returning->hand();
      continue;
    }
    if (session.gone || session.waiting.empty() ||
        session.tool_calls_under_way >= kMaxToolCallsUnderWay) {
      return;
    }
    ToolCall call = std::move(session.waiting.front());
    session.waiting.pop_front();
    session.waiting_bytes -= call.bytes;
    ++session.tool_calls_at_work;
    ++session.tool_calls_under_way;
    boost::asio::co_spawn(executor, run_tool_call(session, std::move(call)), boost::asio::detached);
    session.moved_on.notify();
  }
}

// Handles one message read before the input ended. A tool call that passes the kit's checks
// joins the waiting line, which starts as many calls as there are free places; a spawned request
// then runs up to its first wait before this returns.
boost::asio::awaitable<void> take_message(Session& session, IncomingMessage message) {
  if (session.gone) co_return;
  if (auto* refused = std::get_if<Refused>(&message)) {
    send(session, refused->id, refused->error);
    co_return;
  }
  auto* request = std::get_if<Request>(&message);
  if (request == nullptr) co_return;  // notifications and dropped lines get no answer
  if (request->method == "initialize") {
    const bool first = !session.initialized;
    send(session, request->id, answer_initialize(session, request->params));
    if (first && session.initialized) session.handshake_line = session.writer.lines_queued();
    co_return;
  }
  if (!session.initialized && request->method != "ping") {
    send(session, request->id,
         RpcError{kInvalidRequest, "Invalid Request: the server is not initialized"});
    co_return;
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  if (request->method == "tools/call") {
    std::variant<ToolCall, RpcError> checked = RpcError{};
    try {
      checked = check_tool_call(session.handler, request->id, request->params,
                                std::move(request->arguments));
    } catch (const std::exception& error) {
      checked = RpcError{kInternalError, error.what()};
    }
    if (auto* error = std::get_if<RpcError>(&checked)) {
      send(session, request->id, std::move(*error));
      co_return;
    }
    auto& call = std::get<ToolCall>(checked);
    ++session.in_flight;
    session.waiting_bytes += call.bytes;
    session.waiting.push_back(std::move(call));
    hand_out_places(session, executor);
  } else {
    ++session.in_flight;
    boost::asio::co_spawn(executor, serve_request(session, std::move(*request)),
                          boost::asio::detached);
  }
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

void client_gone(Session& session) {
  if (session.gone) return;
  session.gone = true;
  session.reader.cancel();
  session.in_flight -= session.waiting.size();
  session.waiting.clear();
  session.waiting_bytes = 0;
  for (CallPlace* returning : session.returning) returning->wake();
  session.returning.clear();
  for (const auto& kept : session.budgets) {
    if (const auto budget = kept.lock()) budget->use_up();
  }
  session.budgets.clear();
  session.left.notify();
  session.moved_on.notify();
}

// Whether a write failed because nobody reads the output any more.
bool nobody_reads(const boost::system::error_code& failure) {
  return failure == boost::asio::error::broken_pipe ||
         failure == boost::asio::error::connection_reset;
}

}  // namespace

boost::asio::awaitable<boost::system::result<void, std::string>> serve_mcp(
    const ServerHandler& handler, int input_fd, int output_fd) {
  using Outcome = boost::system::result<void, std::string>;
  const auto executor = co_await boost::asio::this_coro::executor;
  // The streams come first: the first one starts the reactor, which needs descriptors of its own.
  // A descriptor not taken over is closed here.
  auto reading = adopt_descriptor(executor, input_fd);
  if (!reading) {
    ::close(input_fd);
    ::close(output_fd);
    co_return Outcome(boost::system::in_place_error,
                      "failed to open standard input: " + reading.error().message());
  }
  auto writing = adopt_descriptor(executor, output_fd);
  if (!writing) {
    ::close(output_fd);
    co_return Outcome(boost::system::in_place_error,
                      "failed to open standard output: " + writing.error().message());
  }
  Session session(handler, executor, std::move(*reading), std::move(*writing));
  LineWriter& writer = session.writer;
  const HangupWatch hangup(executor, session.output_fd, [&session] {
    session.hung_up = true;
    client_gone(session);
  });

  boost::system::error_code read_failure;
  for (;;) {
    co_await writer.wait_until_pending_at_most(kMaxPendingOutputBytes);
    while (session.waiting.size() >= kMaxWaitingToolCalls ||
           session.waiting_bytes >= kMaxWaitingToolCallBytes) {
      co_await session.moved_on.wait();
    }
    auto line = co_await session.reader.next_line();
    if (!line) {
      read_failure = line.error();
      break;
    }
    if (!line->has_value()) break;
    const InputLine& input = **line;
    // A line past the limit is never parsed, so no id can be read from it.
    if (input.too_long || input.text.find_first_not_of(" \t\r") == std::string::npos) continue;
    co_await take_message(session, read_message(input.text));
  }

  // The calls in flight are answered unless the client has gone meanwhile.
  while (session.in_flight > 0) co_await session.moved_on.wait();
  const auto write_failure = co_await writer.flush();
  if (session.hung_up || nobody_reads(write_failure)) {
    if (session.handshake_written()) co_return Outcome();
    co_return Outcome(boost::system::in_place_error, std::string(kClosedBeforeInitialize));
  }
  if (write_failure) {
    co_return Outcome(boost::system::in_place_error,
                      "failed to write standard output: " + write_failure.message());
  }
  if (read_failure) {
    co_return Outcome(boost::system::in_place_error,
                      "failed to read standard input: " + read_failure.message());
  }
  if (!session.initialized) {
    co_return Outcome(boost::system::in_place_error, std::string(kClosedBeforeInitialize));
  }
  co_return Outcome();
}

}  // namespace zarvo::mcp
