// The MCP wire forms of the kit's records, in the member order clients see.
#include "cli/mcp/mcp_protocol.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace zarvo::mcp {

namespace {

using Json = nlohmann::ordered_json;

// Requested versions that are echoed back as they are; any other request gets the fallback.
constexpr std::array<std::string_view, 5> kKnownVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};

}  // namespace

std::span<const std::string_view> known_protocol_versions() { return kKnownVersions; }

// A listed version such as "2025-03-26" comes back unchanged; an unlisted or empty one gets
// kFallbackProtocolVersion.
std::string negotiate_protocol_version(std::string_view requested) {
  const bool known =
      std::find(kKnownVersions.begin(), kKnownVersions.end(), requested) != kKnownVersions.end();
  return std::string(known ? requested : kFallbackProtocolVersion);
}

// Members go in the order protocolVersion, capabilities, serverInfo, then instructions, which is
// left out when there are none.
Json initialize_result_json(const InitializeAnswer& answer, std::string_view protocol_version) {
  Json result = Json::object();
  result["protocolVersion"] = protocol_version;
  result["capabilities"] = answer.capabilities;
  result["serverInfo"] =
      Json{{"name", answer.server_info.name}, {"version", answer.server_info.version}};
  if (answer.instructions) result["instructions"] = *answer.instructions;
  return result;
}

Json tool_definition_json(const ToolDefinition& tool) {
  Json definition = Json::object();
  definition["name"] = tool.name;
  definition["description"] = tool.description;
  definition["inputSchema"] = tool.input_schema;
  return definition;
}

// The text becomes a single text content item; isError marks a failed tool as a result rather than
// an RPC error.
Json call_tool_result_json(const CallToolResult& result) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = result.text;
  Json out = Json::object();
  out["content"] = Json::array({std::move(item)});
  out["isError"] = result.is_error;
  return out;
}

std::optional<Json> publish_input_schema(Json generated) {
  // A schema that is not an object of type "object" is not published at all.
  if (!generated.is_object()) return std::nullopt;
  const auto type = generated.find("type");
  if (type == generated.end() || *type != "object") return std::nullopt;
  // Remove `title` by moving the last member into its place, keeping every other member where
  // it stands.
  std::vector<std::pair<std::string, Json>> members;
  // The values are moved out of `generated`, which is not used again.
  for (auto& [key, value] : generated.items()) members.emplace_back(key, std::move(value));
  const auto title = std::find_if(members.begin(), members.end(),
                                  [](const auto& member) { return member.first == "title"; });
  if (title != members.end()) {
    // The last member takes title's place: members type, title, properties, required come out as
    // type, required, properties.
    if (std::next(title) != members.end()) *title = std::move(members.back());
    members.pop_back();
  }
  // A new object is built because ordered_json keeps members in the order they are inserted.
  Json published = Json::object();
  for (auto& [key, value] : members) published[key] = std::move(value);
  return published;
}

}  // namespace zarvo::mcp
