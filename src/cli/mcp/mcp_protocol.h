// The MCP records that the server kit exchanges with the program it serves (the initialize answer,
// tool definitions, tool results), their JSON forms on the wire, the negotiation of the protocol
// version, and what the kit does to a tool's generated input schema before publishing it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/mcp/json_rpc.h"

namespace zarvo::mcp {

// The version answered to a client that asks for one the kit does not know.
inline constexpr std::string_view kFallbackProtocolVersion = "2025-11-25";

// The protocol versions the kit answers as the client asked, oldest first.
std::span<const std::string_view> known_protocol_versions();

// The requested version when the kit knows it, otherwise kFallbackProtocolVersion.
std::string negotiate_protocol_version(std::string_view requested);

struct ServerInfo {
  std::string name;
  std::string version;
};

// What the program puts into the initialize answer besides the protocol version.
struct InitializeAnswer {
  nlohmann::ordered_json capabilities = nlohmann::ordered_json::object();
  ServerInfo server_info;
  std::optional<std::string> instructions;
};

struct ToolDefinition {
  std::string name;
  std::string description;
  nlohmann::ordered_json input_schema;
};

// A tool result of one text item.
struct CallToolResult {
  std::string text;
  bool is_error = false;

  friend bool operator==(const CallToolResult&, const CallToolResult&) = default;
};

// A tool call ends in a tool result, or is refused with a JSON-RPC error.
using ToolCallOutcome = std::variant<CallToolResult, RpcError>;

// {protocolVersion, capabilities, serverInfo {name, version}, instructions (when given)}.
nlohmann::ordered_json initialize_result_json(const InitializeAnswer& answer,
                                              std::string_view protocol_version);
// {name, description, inputSchema}.
nlohmann::ordered_json tool_definition_json(const ToolDefinition& tool);
// {content: [{type: "text", text}], isError}.
nlohmann::ordered_json call_tool_result_json(const CallToolResult& result);

// A generated input schema as the kit publishes it: its root must have `type` "object" (nothing
// otherwise), and its `title` is removed by moving the last member into its place.
std::optional<nlohmann::ordered_json> publish_input_schema(nlohmann::ordered_json generated);

}  // namespace zarvo::mcp
