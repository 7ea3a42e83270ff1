// Classifying input lines and writing answers. Nothing here throws for any input line; only an
// answer built from text that is not UTF-8 makes the writer throw.
#include "cli/mcp/json_rpc.h"

#include <algorithm>
#include <utility>

#include "strict_json/json_value_builder.h"
#include "text/utf8_decode.h"
#include "text/utf8_validity.h"

namespace zarvo::mcp {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether what follows `offset` is what JSON allows after a member's value: whitespace, then the
// `,` before the next member or the `}` that closes the object.
bool ends_member(std::string_view text, std::size_t offset) {
  const std::size_t next = text.find_first_not_of(" \t\n\r", offset);
  return next != std::string_view::npos && (text[next] == ',' || text[next] == '}');
}

// Whether a whole `"id"` key follows the `,` after the member that ends at `offset`, whatever
// comes after the key: the start of a later id member.
bool id_key_follows(std::string_view text, std::size_t offset) {
  std::size_t at = text.find_first_not_of(" \t\n\r", offset);
  if (at == std::string_view::npos || text[at] != ',') return false;
  at = text.find_first_not_of(" \t\n\r", at + 1);
  if (at == std::string_view::npos || text[at] != '"') return false;
  StrictJsonReader key(text.substr(at));
  if (!key.peek_value()) return false;
  const auto name = key.read_string();
  return name && *name == "id";
}

// A message read from its line: the value, without the `arguments` of `params`, which stay text.
struct ReadLine {
  Json message;
  std::optional<std::string_view> arguments;
};

// `params` with its `arguments` member set aside as text, checked for syntax alone.
JsonReadResult<Json> read_params(StrictJsonReader& reader, std::string_view text,
                                 std::optional<std::string_view>& arguments) {
  if (auto begun = reader.begin_object(); !begun) return begun.error();
  Json params = Json::object();
  while (true) {
    auto key = reader.next_key();
    if (!key) return key.error();
    if (!*key) return params;
    if (**key != "arguments") {
      auto member = read_json_value<Json>(reader, /*last_key_wins=*/true);
      if (!member) return member;
      params[**key] = std::move(*member);
      continue;
    }
    auto kind = reader.peek_value();
    if (!kind) return kind.error();
    const std::size_t start = reader.offset();
    if (auto skipped = reader.skip_value_syntax(); !skipped) return skipped.error();
    arguments = *kind == JsonKind::Null
                    ? std::nullopt
                    : std::optional<std::string_view>(text.substr(start, reader.offset() - start));
  }
}

// The line as one message. The reader refuses nesting deeper than kMaxMessageDepth before it goes
// any deeper, so a hostile line never builds a value that copying or writing it would recurse
// through; tool arguments are never built here. A key given twice keeps its last value.
JsonReadResult<ReadLine> read_line(std::string_view text) {
  StrictJsonReader reader(text);
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  ReadLine read;
  if (*kind != JsonKind::Object) {
    auto value = read_json_value<Json>(reader, /*last_key_wins=*/true);
    if (!value) return value.error();
    read.message = std::move(*value);
  } else {
    if (auto begun = reader.begin_object(); !begun) return begun.error();
    read.message = Json::object();
    while (true) {
      auto key = reader.next_key();
      if (!key) return key.error();
      if (!*key) break;
      auto member_kind = reader.peek_value();
      if (!member_kind) return member_kind.error();
      JsonReadResult<Json> member = Json();
      if (**key == "params") {
        read.arguments.reset();
        if (*member_kind == JsonKind::Object) {
          member = read_params(reader, text, read.arguments);
        } else {
          member = read_json_value<Json>(reader, /*last_key_wins=*/true);
        }
      } else {
        member = read_json_value<Json>(reader, /*last_key_wins=*/true);
      }
      if (!member) return member.error();
      read.message[**key] = std::move(*member);
    }
  }
  if (auto finished = reader.finish(); !finished) return finished.error();
  return read;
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
  return Request{*id, method->get<std::string>(), std::move(params_value), std::nullopt};
}

// An id found by scan_id, and where its text stands.
struct ScannedId {
  RequestId id;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// scan_request_id, which also tells where the id's text stands.
std::optional<ScannedId> scan_id(std::string_view text) {
  StrictJsonReader reader(text);
  const auto kind = reader.peek_value();
  if (!kind || *kind != JsonKind::Object || !reader.begin_object()) return std::nullopt;
  std::optional<ScannedId> id;
  while (true) {
    const std::size_t member_end = reader.offset();
    const auto key = reader.next_key();
    // The text stops being JSON before a whole member: the members before it stand, unless it
    // stops after the key of a later id member, whose value is then not whole either.
    if (!key) {
      if (id && id_key_follows(text, member_end)) return std::nullopt;
      break;
    }
    if (!*key) {
      // Text after the object that holds the id is no part of the message the id belongs to.
      if (!reader.finish()) return std::nullopt;
      break;
    }
    const auto value_kind = reader.peek_value();
    const std::size_t start = reader.offset();
    const bool skipped = value_kind && reader.skip_value_syntax();
    if (**key != "id") {
      if (!skipped) break;
      continue;
    }
    // An id must be a whole value: `1006null70`, `0x10`, `06`, `"a` or none at all names no id,
    // and makes an earlier whole id no longer the one the client meant.
    if (!skipped || !ends_member(text, reader.offset())) return std::nullopt;
    id = ScannedId{RequestId(), start, reader.offset()};
  }
  if (!id) return std::nullopt;
  // Only a string or a number can be an id; nothing else is built.
  const std::string_view id_text = text.substr(id->begin, id->end - id->begin);
  if (!(id_text.front() == '"' || id_text.front() == '-' ||
        (id_text.front() >= '0' && id_text.front() <= '9'))) {
    return std::nullopt;
  }
  StrictJsonReader id_reader(id_text);
  auto value = read_json_value<Json>(id_reader, /*last_key_wins=*/true);
  if (!value || !(value->is_string() || value->is_number_integer())) return std::nullopt;
  id->id = std::move(*value);
  return id;
}

}  // namespace

IncomingMessage read_message(std::string_view line) {
  // A byte order mark before the message is skipped.
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  if (!text::is_valid_utf8(line)) {
    // The id may still show once ill-formed UTF-8 is set aside, unless the id itself held some:
    // answered under the U+FFFD put in its place, the client would see an id it never sent.
    const text::LossyUtf8 lossy = text::to_utf8_lossy_marked(line);
    auto scanned = scan_id(lossy.text);
    if (scanned && std::ranges::none_of(lossy.replaced, [&](std::size_t at) {
          return at >= scanned->begin && at < scanned->end;
        })) {
      return Refused{std::move(scanned->id), RpcError{kParseError, "Parse error: invalid UTF-8"}};
    }
    return Dropped{};
  }
  auto read = read_line(line);
  if (!read) {
    if (auto id = scan_request_id(line)) {
      return Refused{std::move(*id),
                     RpcError{kParseError, "Parse error: " + read.error().to_string()}};
    }
    return Dropped{};
  }
  IncomingMessage incoming = classify(read->message);
  if (auto* request = std::get_if<Request>(&incoming);
      request && request->method == "tools/call" && read->arguments) {
    request->arguments = std::string(*read->arguments);
  }
  return incoming;
}

std::optional<RequestId> scan_request_id(std::string_view text) {
  auto scanned = scan_id(text);
  if (!scanned) return std::nullopt;
  return std::move(scanned->id);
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
