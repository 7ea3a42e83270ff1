// Classifying input lines and writing answers. Nothing here throws for any input line; only an
// answer built from text that is not UTF-8 makes the writer throw.
#include "cli/mcp/json_rpc.h"

#include <utility>

#include "strict_json/json_value_builder.h"
#include "text/utf8_decode.h"

namespace zarvo::mcp {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line as one JSON value, or none when it is not one. The reader refuses nesting deeper than
// kMaxMessageDepth before it goes any deeper, so a hostile line never builds a value that copying
// or writing it would recurse through. A key given twice keeps its last value.
std::optional<Json> parse(std::string_view text) {
  StrictJsonReader reader(text);
  auto value = read_json_value<Json>(reader, /*last_key_wins=*/true);
  if (!value || !reader.finish()) return std::nullopt;
  return std::move(*value);
}

// The message's id when it is a JSON string or integer.
std::optional<RequestId> readable_id(const Json& message) {
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_string() || id->is_number_integer()) return *id;
  return std::nullopt;
}

Refused invalid_request(RequestId id, std::string_view why) {
  return Refused{std::move(id), RpcError{kInvalidRequest, "Invalid Request: " + std::string(why)}};
}

IncomingMessage classify(const Json& message) {
  if (!message.is_object()) return Dropped{};
  const auto id = readable_id(message);
  if (message.contains("id") && !id) return Dropped{};
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response to a request of ours (we send none), or a request that forgot its method.
    if (!id || message.contains("result") || message.contains("error")) return Dropped{};
    return invalid_request(*id, "a request needs a method");
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    if (!id) return Dropped{};
    return invalid_request(*id, "jsonrpc must be \"2.0\"");
  }
  if (!method->is_string()) {
    if (!id) return Dropped{};
    return invalid_request(*id, "method must be a string");
  }
  const auto params = message.find("params");
  Json params_value = params == message.end() ? Json() : *params;
  if (!id) return Notification{method->get<std::string>(), std::move(params_value)};
  return Request{*id, method->get<std::string>(), std::move(params_value), {}};
}

}  // namespace

IncomingMessage read_message(std::string_view line) {
  // A byte order mark before the message is skipped.
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  if (auto message = parse(line)) {
    IncomingMessage incoming = classify(*message);
    if (auto* request = std::get_if<Request>(&incoming);
        request && request->method == "tools/call") {
      request->params_text = std::string(member_text(line, "params").value_or(""));
    }
    return incoming;
  }
  // A line that does not parse may still show its id once ill-formed UTF-8 is set aside.
  if (const std::string repaired = text::to_utf8_lossy(line); repaired != line) {
    if (const auto message = parse(repaired); message && message->is_object()) {
      if (auto id = readable_id(*message)) {
        return Refused{std::move(*id), RpcError{kParseError, "Parse error: invalid UTF-8"}};
      }
    }
  }
  return Dropped{};
}

std::optional<std::string_view> member_text(std::string_view object, std::string_view key) {
  StrictJsonReader reader(object);
  const auto kind = reader.peek_value();
  if (!kind || *kind != JsonKind::Object || !reader.begin_object()) return std::nullopt;
  std::optional<std::string_view> found;
  while (true) {
    const auto name = reader.next_key();
    if (!name) return std::nullopt;
    if (!*name) return found;
    if (!reader.peek_value()) return std::nullopt;
    const std::size_t start = reader.offset();
    if (!reader.skip_value()) return std::nullopt;
    if (**name == key) found = object.substr(start, reader.offset() - start);
  }
}

std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

std::string result_message(const RequestId& id, Json result) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["result"] = std::move(result);
  return compact_json(message);
}

std::string error_message(const RequestId& id, const RpcError& error) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["error"] = Json{{"code", error.code}, {"message", error.message}};
  return compact_json(message);
}

}  // namespace zarvo::mcp
