// The MCP server kit's service: reads JSON-RPC requests line by line, answers the initialize
// handshake, lists and calls the tools of the program it serves, gives the default answers for
// everything else, and serves each request as its own task on the calling thread. Its memory is
// bounded whatever the client does: a few tool calls work at once, a bounded number more are
// under way while they wait on something outside the program, a bounded number wait for a place,
// and reading the input pauses while that many wait or while answers wait for the client to read
// them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/mcp/mcp_protocol.h"
#include "cli/work_place.h"

namespace zarvo::mcp {

// The kit's message when the input ends before the handshake: the service never started.
inline constexpr std::string_view kClosedBeforeInitialize =
    "connection closed before the initialize request was answered";

// At most this many tool calls work at once. Each one opens its own capture index, with its
// connections and their threads, while the calls share the one async thread: more at once adds
// memory and threads, not answers per second. A further call waits for a place, and the waiting
// calls start in the order they came; reading goes on meanwhile, so other requests are answered.
// A call that waits on something outside the program (the desktop app's approval) gives its place
// up meanwhile (WorkPlace) and takes the next free one again, before any call that has not
// started, the returning calls in the order they returned.
inline constexpr std::size_t kMaxToolCallsAtOnce = 8;

// At most this many tool calls are under way at once: at work, or waiting on something outside
// the program with their place given up, or waiting to take one again. A call waiting on the
// desktop app holds no capture index, only its connection to the app and the answer it may fall
// back on (at most a page); past this bound further calls wait for a place as above.
inline constexpr std::size_t kMaxToolCallsUnderWay = 64;

// Reading the input pauses while this many tool calls wait for a place, or while the texts of their
// ids, tool names and arguments (a waiting call keeps its id and its decoded arguments) reach this
// many bytes, and goes on once a call has started. A burst of a few hundred calls is read whole;
// past that, a client that keeps sending is held up by its own pipe, and the waiting calls never
// hold more than the byte bound and one line.
inline constexpr std::size_t kMaxWaitingToolCalls = 256;
inline constexpr std::size_t kMaxWaitingToolCallBytes = std::size_t{16} << 20;

// Reading the input pauses while more than this many bytes of answers wait for the client to read
// them, and goes on once it has read enough.
inline constexpr std::size_t kMaxPendingOutputBytes = std::size_t{4} << 20;

// A call of a known tool whose arguments have been read and checked, as it waits for a place: run
// once the call holds one, with that place, which outlives the run.
using ToolRun = std::function<boost::asio::awaitable<ToolCallOutcome>(WorkPlace& place)>;

// What a program offers through the kit. The kit calls it only from its own thread; a call may be
// in flight while others start.
class ServerHandler {
 public:
  virtual ~ServerHandler() = default;

  // Everything of the initialize answer except the negotiated version.
  virtual InitializeAnswer initialize_answer() const = 0;
  // The tools in the order `tools/list` shows them.
  virtual std::vector<ToolDefinition> list_tools() const = 0;
  // The tool of that name, if any.
  virtual std::optional<ToolDefinition> get_tool(std::string_view name) const = 0;
  // Reads and checks a call of the known tool `name` as soon as the call is read, before it waits
  // for a place, so that a refusal needs none: the refusal, or the run. `arguments` is the text as
  // the client wrote it, JSON in which a key may stand more than once ("{}" when the call has none
  // or null). Only its syntax has been checked: its nesting may be of any depth, its numbers out
  // of any range, its escapes lone surrogates, and the reader of the text refuses what it cannot
  // take.
  virtual std::variant<ToolRun, RpcError> prepare_tool_call(std::string_view name,
                                                            std::string_view arguments) const = 0;
};

// Serves the client on `input_fd` and `output_fd` (taken over and closed at the end) until its
// input ends. Until the initialize request has been answered only `ping` is served besides it.
// Tool calls work, and wait, as kMaxToolCallsAtOnce and kMaxToolCallsUnderWay say, and reading
// pauses as kMaxWaitingToolCalls, kMaxWaitingToolCallBytes and kMaxPendingOutputBytes say. After
// the input ends, the requests still in flight are answered and every answer is written before this
// returns, unless the client has gone: nobody reads the output any more (it hung up, or a write
// found no reader), whether or not the input has ended. Then nothing more is read or written, no
// waiting call starts, the places of the calls under way are abandoned (WorkPlace), which stops
// their work at its next check, and this returns once the calls at work have ended: as for an
// ended input, whatever answers were left unwritten. The error is the kit's text: the input ended,
// or the client went, before the handshake was answered (kClosedBeforeInitialize), or reading or
// writing failed otherwise, or could not start ("failed to open standard input: Too many open
// files": reading and writing asynchronously takes descriptors of the process's own); a failed
// write also stops serving. Lines that are not JSON-RPC requests, or cannot be read as JSON, get
// their error answers when their id can be read, and serving goes on.
boost::asio::awaitable<boost::system::result<void, std::string>> serve_mcp(
    const ServerHandler& handler, int input_fd, int output_fd);

}  // namespace zarvo::mcp
