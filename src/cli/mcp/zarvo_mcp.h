// ZarvoMcp: the program's MCP server. It offers the five data commands as the tools `search`,
// `timeline`, `speakers`, `show_text` and `open`, each call run through the shared data-command
// path for the one client identity the server was started for.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/client_identity.h"
#include "cli/data_command.h"
#include "cli/mcp/mcp_service.h"
#include "cli/mcp/tool_params.h"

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
  // Decodes the arguments into the tool's record and runs the tool's operation; arguments that do
  // not decode are refused with -32602 before anything runs.
  boost::asio::awaitable<mcp::ToolCallOutcome> call_tool(std::string name,
                                                         std::string arguments) const override;

  // The tools' operations. `search` and `timeline` refuse conflicting filters with -32602 before
  // any broker request is built.
  boost::asio::awaitable<mcp::ToolCallOutcome> search(SearchParams params) const;
  boost::asio::awaitable<mcp::ToolCallOutcome> timeline(TimelineParams params) const;
  boost::asio::awaitable<mcp::ToolCallOutcome> speakers(SpeakersParams params) const;
  boost::asio::awaitable<mcp::ToolCallOutcome> show_text(ResultIdParams params) const;
  boost::asio::awaitable<mcp::ToolCallOutcome> open(ResultIdParams params) const;

  // Runs the request through the data-command path as `command_name`: the data value as compact
  // JSON, or the failure's message, a blank and its code in parentheses with `isError` set.
  boost::asio::awaitable<mcp::CallToolResult> run(BrokeredCaptureRequest request,
                                                  std::string command_name) const;

 private:
  BrokerClientIdentity identity_;
  bool allow_prompt_;
  DataRequestServices services_;
};

}  // namespace zarvo
