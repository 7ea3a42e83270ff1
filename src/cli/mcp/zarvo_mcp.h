// ZarvoMcp: the program's MCP server. It offers the five data commands as the tools `search`,
// `timeline`, `speakers`, `show_text` and `open`, each call run through the shared data-command
// path for the one client identity the server was started for.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/client_identity.h"
#include "cli/data_command.h"
#include "cli/mcp/mcp_service.h"
#include "cli/mcp/tool_params.h"
#include "cli/work_place.h"

namespace zarvo {

inline constexpr std::string_view kUrlFiltersExclusiveMessage =
    "url and url_regex are mutually exclusive; pass only one";
inline constexpr std::string_view kSpeakerWithScreenFilterMessage =
    "speaker cannot be combined with app, window_title, url, or url_regex: a speaker filter "
    "matches recorded audio, and audio carries no app, window title, or url to match against — "
    "ask for the speaker first, then search the screen filters over the times it returns";

class ZarvoMcp final : public mcp::ServerHandler {
 public:
  // `services` carry what the data path takes from the process; nothing else is kept.
  ZarvoMcp(BrokerClientIdentity identity, bool allow_prompt, DataRequestServices services = {});

  const BrokerClientIdentity& identity() const { return identity_; }
  bool allow_prompt() const { return allow_prompt_; }

  // Name "zarvo", version "0.1.0", the tools capability alone, and the instructions that
  // `allow_prompt` selects.
  mcp::InitializeAnswer initialize_answer() const override;
  // The five tool definitions, built afresh on every call, sorted by name.
  std::vector<mcp::ToolDefinition> tool_router() const;
  std::vector<mcp::ToolDefinition> list_tools() const override { return tool_router(); }
  std::optional<mcp::ToolDefinition> get_tool(std::string_view name) const override;
  // Decodes the arguments into the tool's record and applies the tool's operation to it, as soon
  // as the call is read and before it waits for a place: arguments that do not decode, and the
  // filters that `search` and `timeline` refuse, are -32602 refusals; otherwise the call's run.
  std::variant<mcp::ToolRun, mcp::RpcError> prepare_tool_call(
      std::string_view name, std::string_view arguments) const override;

  // The tools' operations: each builds its broker request and returns the run of it under its
  // command name. `search` and `timeline` refuse conflicting filters with -32602 before any broker
  // request is built.
  std::variant<mcp::ToolRun, mcp::RpcError> search(SearchParams params) const;
  std::variant<mcp::ToolRun, mcp::RpcError> timeline(TimelineParams params) const;
  std::variant<mcp::ToolRun, mcp::RpcError> speakers(SpeakersParams params) const;
  std::variant<mcp::ToolRun, mcp::RpcError> show_text(ResultIdParams params) const;
  std::variant<mcp::ToolRun, mcp::RpcError> open(ResultIdParams params) const;

  // Runs the request through the data-command path as `command_name`, giving `place` up while it
  // waits on the desktop app: the data value as compact JSON, or the failure's message, a blank
  // and its code in parentheses with `isError` set. `place` outlives the run; while the call
  // holds it, the call counts among the server's work under way (counted_place.h).
  boost::asio::awaitable<mcp::CallToolResult> run(BrokeredCaptureRequest request,
                                                  std::string command_name, WorkPlace& place) const;

 private:
  BrokerClientIdentity identity_;
  bool allow_prompt_;
  DataRequestServices services_;
};

}  // namespace zarvo
