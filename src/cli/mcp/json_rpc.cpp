// Classifying input lines and writing answers. Nothing here throws for any input line; only an
// answer built from text that is not UTF-8 makes the writer throw.
#include "cli/mcp/json_rpc.h"

#include <utility>

#include "app_infra/search/unicode_text.h"

namespace zarvo::mcp {

namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> parse(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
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
  return Request{*id, method->get<std::string>(), std::move(params_value)};
}

}  // namespace

IncomingMessage read_message(std::string_view line) {
  if (auto message = parse(line)) return classify(*message);
  // A line that does not parse may still show its id once ill-formed UTF-8 is set aside.
  if (const std::string repaired = search::sanitize_utf8(line); repaired != line) {
    if (const auto message = parse(repaired); message && message->is_object()) {
      if (auto id = readable_id(*message)) {
        return Refused{std::move(*id), RpcError{kParseError, "Parse error: invalid UTF-8"}};
      }
    }
  }
  return Dropped{};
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
