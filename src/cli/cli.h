// The parsed command line of `zarvo` as plain data: the three global options and one command with
// its arguments. Values are kept exactly as typed; later steps interpret times, ids and handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/output_format.h"

namespace zarvo {

// The value set of `access request --scope`, in its declared order.
enum class AccessScope { LastDay, Last7Days, AllRetained };

struct SearchArgs {
  std::string query;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> app;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> url_regex;
  std::optional<std::string> speaker;
  std::optional<std::string> cursor;

  bool operator==(const SearchArgs&) const = default;
};

struct TimelineArgs {
  std::string from;
  std::string to;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> app;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> url_regex;
  std::optional<std::string> speaker;

  bool operator==(const TimelineArgs&) const = default;
};

struct SpeakersArgs {
  std::optional<std::string> name;
  std::optional<std::uint32_t> limit;

  bool operator==(const SpeakersArgs&) const = default;
};

struct ShowTextArgs {
  std::string opaque_result_id;

  bool operator==(const ShowTextArgs&) const = default;
};

struct OpenArgs {
  std::string opaque_result_id;

  bool operator==(const OpenArgs&) const = default;
};

struct AccessStatus {
  bool all_clients = false;

  bool operator==(const AccessStatus&) const = default;
};

struct AccessRequest {
  AccessScope scope = AccessScope::LastDay;

  bool operator==(const AccessRequest&) const = default;
};

struct AccessKnownClients {
  bool operator==(const AccessKnownClients&) const = default;
};

struct AccessRevoke {
  std::string client;

  bool operator==(const AccessRevoke&) const = default;
};

// `access` and its four subcommands, in their declared order.
using AccessCommand = std::variant<AccessStatus, AccessRequest, AccessKnownClients, AccessRevoke>;

struct McpArgs {
  bool operator==(const McpArgs&) const = default;
};

// The seven commands, in their declared order.
using CommandKind = std::variant<SearchArgs, TimelineArgs, SpeakersArgs, ShowTextArgs, OpenArgs,
                                 AccessCommand, McpArgs>;

// The five commands that read capture data and print one envelope.
using DataCommand = std::variant<SearchArgs, TimelineArgs, SpeakersArgs, ShowTextArgs, OpenArgs>;

struct Cli {
  std::optional<std::string> client;
  // Absent when `--format` was not given.
  std::optional<OutputFormat> format;
  bool no_prompt = false;
  CommandKind command;

  bool operator==(const Cli&) const = default;
};

// The command name that a data command's envelope carries: "search", "timeline", "speakers",
// "show-text" or "open".
std::string_view data_command_name(const DataCommand& command);

}  // namespace zarvo
