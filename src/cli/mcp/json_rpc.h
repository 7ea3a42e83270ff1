// JSON-RPC 2.0 messages as the MCP server reads and writes them, one message per line: what an
// input line is (a request, a notification, a message to refuse, or one to drop) and the compact
// text of an answer.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "strict_json/strict_json_reader.h"

namespace zarvo::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = kInternalError;
  std::string message;

  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// A request id as the client sent it: a JSON string or integer, echoed back unchanged.
using RequestId = nlohmann::ordered_json;

struct Request {
  RequestId id;
  std::string method;
  // Null when the message has none. The `arguments` member of `params` is never read into it:
  // it is kept as text in `arguments` instead.
  nlohmann::ordered_json params;
  // The last `arguments` member of `params` as the client wrote it, for readers that must see
  // every member where it stands (in a value read whole, a key given twice keeps only its last
  // value); none when it is missing or null. Only its syntax is checked here: its nesting, its
  // numbers and its escapes are left to the reader of the text.
  std::optional<std::string> arguments;
};

struct Notification {
  std::string method;
  nlohmann::ordered_json params;
};

// A message that carries a readable id but cannot be served: answered with `error`.
struct Refused {
  RequestId id;
  RpcError error;
};

// A message that gets no answer: a response to a request (this server sends none), or a line
// whose id cannot be read (no object at its start, no `id` member before the text stops being
// JSON, an id that is neither a string nor an integer, nor a whole value, nor well-formed UTF-8).
struct Dropped {};

using IncomingMessage = std::variant<Request, Notification, Refused, Dropped>;

// Objects and arrays in a message, outside a tool call's arguments, may nest this deep; a line
// that nests deeper is not read as a message, and no value deeper than this is ever built from it.
inline constexpr std::size_t kMaxMessageDepth = StrictJsonReader::kMaxDepth;

// Reads one input line. A line that cannot be read as a message (not JSON, nested deeper than
// kMaxMessageDepth outside tool arguments, a number out of range, an escape of a lone surrogate)
// is refused as a parse error when its id can still be read; a line that is not valid UTF-8 is
// read once more with each ill-formed sequence taken as U+FFFD, only to find its id, which must
// not hold such a sequence itself.
IncomingMessage read_message(std::string_view line);

// The id of a message that may not be JSON as a whole: the last `id` member of the object the
// text begins with, read from the members that stand before the text stops being JSON, when it
// is a string or an integer whose text is followed by whitespace and a `,` or `}`. An `id` member
// whose value is not whole (`1006null70`, `0x10`, `06`, a string cut short, or none: an `"id"` key
// whose `:` or value the text stops before) leaves the message without an id, even after an
// earlier whole one; so does any text but whitespace after the object's closing `}`. One pass
// over the text; nothing but the id and the keys is built.
std::optional<RequestId> scan_request_id(std::string_view text);

// The compact text of a success answer and of an error answer, without a line break. Strings are
// written as UTF-8 with only the escapes JSON requires. The result must hold only UTF-8 text;
// otherwise the JSON writer's exception propagates.
std::string result_message(const RequestId& id, nlohmann::ordered_json result);
std::string error_message(const RequestId& id, const RpcError& error);

// `value` as compact JSON with only the escapes JSON requires; throws the JSON writer's exception
// when a text is not UTF-8.
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace zarvo::mcp
