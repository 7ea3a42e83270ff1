// The MCP server kit's service: reads JSON-RPC requests line by line, answers the initialize
// handshake, lists and calls the tools of the program it serves, gives the default answers for
// everything else, and serves each request as its own task on the calling thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mcp/mcp_protocol.h"

namespace zarvo::mcp {

// The kit's message when the input ends before the handshake: the service never started.
inline constexpr std::string_view kClosedBeforeInitialize =
    "connection closed before the initialize request was answered";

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
  // Runs a known tool with its `arguments` as the client wrote them, JSON text in which a key may
  // stand more than once ("{}" when the call has none or null).
  virtual boost::asio::awaitable<ToolCallOutcome> call_tool(std::string name,
                                                            std::string arguments) const = 0;
};

// Serves the client on `input_fd` and `output_fd` (taken over and closed at the end) until its
// input ends. Until the initialize request has been answered only `ping` is served besides it.
// After the input ends, the requests still in flight are answered and every answer is written
// before this returns. The error is the kit's text: the input ended before the handshake
// (kClosedBeforeInitialize), or reading or writing failed; a failed write also stops reading.
// Lines that are not JSON-RPC requests get their error answers when their id can be read, and
// serving goes on.
boost::asio::awaitable<boost::system::result<void, std::string>> serve_mcp(
    const ServerHandler& handler, int input_fd, int output_fd);

}  // namespace zarvo::mcp
