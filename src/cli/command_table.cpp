// The table of `zarvo`'s command line and the builders that turn a leaf's values into its typed
// command. Every user-visible name and help text of the command line is written here once.
#include "cli/command_table.h"

#include <utility>

namespace zarvo {

namespace {

// A value's index is what it stands for: the parser casts the matched index of --format to
// OutputFormat, so this order must follow that enum.
constexpr Choice kFormatChoices[] = {{"json"}, {"yaml"}, {"toon"}};
// "last7days" is read as index 1 but never listed; build_command casts the index to AccessScope.
constexpr Choice kScopeChoices[] = {{"last-day"}, {"last-7-days", "last7days"}, {"all-retained"}};

// Shared by search and timeline, so both commands describe their URL filters alike.
constexpr std::string_view kUrlHelp =
    "Case-insensitive substring of the page URL, matched against the sanitized host/path form "
    "(query strings and fragments are never indexed)";
constexpr std::string_view kUrlRegexHelp =
    "Case-sensitive regular expression over the same sanitized host/path URL (prefix with `(?i)` "
    "for case-insensitive matching)";
// Differs from the timeline text only in what is narrowed: results here, the window there.
constexpr std::string_view kSearchSpeakerHelp =
    "Opaque speaker handle from `zarvo speakers` (or from any `show-text` speaker), narrowing "
    "results to audio that person or voice was heard in. Matches voices the user assigned AND "
    "voices recognition only guessed at";
constexpr std::string_view kTimelineSpeakerHelp =
    "Opaque speaker handle from `zarvo speakers` (or from any `show-text` speaker), narrowing the "
    "window to audio that person or voice was heard in. Matches voices the user assigned AND "
    "voices recognition only guessed at";
constexpr std::string_view kCursorHelp =
    "`nextCursor` from a previous search response, to fetch the next page. Re-send the identical "
    "query and filters alongside it";
constexpr std::string_view kSpeakerNameHelp =
    "Case-insensitive substring of a person's name. Named people only \u2014 it is how a quiet "
    "person who ranks below the limit is still findable";
constexpr std::string_view kSpeakerLimitHelp = "Maximum number of speakers to return";

// Kept in one store for the whole command line and accepted by every command whose accepts_globals
// is left true.
constexpr OptionSpec kGlobalOptions[] = {
    {.name = "--client", .value_name = "CLIENT"},
    {.name = "--format",
     .value_name = "FORMAT",
     .kind = ValueKind::Choice,
     .choices = kFormatChoices},
    {.name = "--no-prompt", .kind = ValueKind::Flag},
};

// Only --query is required, so finish fails a search without it before build_command reads it.
constexpr OptionSpec kSearchOptions[] = {
    {.name = "--query", .value_name = "QUERY", .required = true},
    {.name = "--from", .value_name = "FROM"},
    {.name = "--to", .value_name = "TO"},
    {.name = "--limit", .value_name = "LIMIT", .kind = ValueKind::Limit},
    {.name = "--app", .value_name = "APP"},
    {.name = "--window-title", .value_name = "WINDOW_TITLE"},
    {.name = "--url", .value_name = "URL", .help = kUrlHelp},
    {.name = "--url-regex", .value_name = "URL_REGEX", .help = kUrlRegexHelp},
    {.name = "--speaker", .value_name = "SPEAKER", .help = kSearchSpeakerHelp},
    {.name = "--cursor", .value_name = "CURSOR", .help = kCursorHelp},
};

// Both ends are required here, while search leaves them optional; empty_window_message in the data
// path checks their order.
constexpr OptionSpec kTimelineOptions[] = {
    {.name = "--from", .value_name = "FROM", .required = true},
    {.name = "--to", .value_name = "TO", .required = true},
    {.name = "--limit", .value_name = "LIMIT", .kind = ValueKind::Limit},
    {.name = "--app", .value_name = "APP"},
    {.name = "--window-title", .value_name = "WINDOW_TITLE"},
    {.name = "--url", .value_name = "URL", .help = kUrlHelp},
    {.name = "--url-regex", .value_name = "URL_REGEX", .help = kUrlRegexHelp},
    {.name = "--speaker", .value_name = "SPEAKER", .help = kTimelineSpeakerHelp},
};

constexpr OptionSpec kSpeakersOptions[] = {
    {.name = "--name", .value_name = "NAME", .help = kSpeakerNameHelp},
    {.name = "--limit", .value_name = "LIMIT", .kind = ValueKind::Limit, .help = kSpeakerLimitHelp},
};

constexpr OptionSpec kStatusOptions[] = {
    {.name = "--all-clients", .kind = ValueKind::Flag},
};

// With the default, a request without --scope is read as if `--scope last-day` were typed, so
// choice 0 is stored.
constexpr OptionSpec kRequestOptions[] = {
    {.name = "--scope",
     .value_name = "SCOPE",
     .kind = ValueKind::Choice,
     .choices = kScopeChoices,
     .default_value = "last-day"},
};

// The parser's own `help` command, under the top and under `access`.
constexpr CommandSpec kHelp{
    .id = CommandId::Help,
    .name = "help",
    .about = "Print this message or the help of the given subcommand(s)",
    .positional = PositionalSpec{.value_name = "COMMAND", .required = false, .repeated = true},
    .accepts_globals = false,
};

// No positional: search takes options only, and any word after it is an unexpected argument.
constexpr CommandSpec kSearch{.id = CommandId::Search, .name = "search", .options = kSearchOptions};
constexpr CommandSpec kTimeline{
    .id = CommandId::Timeline, .name = "timeline", .options = kTimelineOptions};
constexpr CommandSpec kSpeakers{
    .id = CommandId::Speakers,
    .name = "speakers",
    .about =
        "List the people and voices heard inside the active grant's time scope, "
        "longest-speaking first, each with the handle `--speaker` takes",
    .options = kSpeakersOptions,
};
// The positional keeps its defaults, required and not repeated, so exactly one id must follow.
constexpr CommandSpec kShowText{
    .id = CommandId::ShowText,
    .name = "show-text",
    .positional = PositionalSpec{.value_name = "OPAQUE_RESULT_ID"},
};
constexpr CommandSpec kOpen{
    .id = CommandId::Open,
    .name = "open",
    .positional = PositionalSpec{.value_name = "OPAQUE_RESULT_ID"},
};

// One flag, stored with empty text, so only its presence is read.
constexpr CommandSpec kAccessStatus{
    .id = CommandId::AccessStatus, .name = "status", .options = kStatusOptions};
constexpr CommandSpec kAccessRequest{
    .id = CommandId::AccessRequest,
    .name = "request",
    .about =
        "Pre-authorize this machine's Zarvo access from the terminal. Agents do not need it: "
        "a data command opens the same approval window by itself",
    .options = kRequestOptions,
};
// Neither options nor a positional: anything but global options after it is an error.
constexpr CommandSpec kAccessKnownClients{.id = CommandId::AccessKnownClients,
                                          .name = "known-clients"};
constexpr CommandSpec kAccessRevoke{
    .id = CommandId::AccessRevoke,
    .name = "revoke",
    .about =
        "Block a tool's standing access. Re-enable it in Zarvo under Settings -> Data -> "
        "Access",
    .positional = PositionalSpec{.value_name = "CLIENT"},
};
// kHelp is the same object here and under the top; which command it helps with comes from the
// parser's path, not from the spec.
constexpr const CommandSpec* kAccessSubcommands[] = {&kAccessStatus, &kAccessRequest,
                                                     &kAccessKnownClients, &kAccessRevoke, &kHelp};
// No options of its own, so the parser replacing own_ when it enters a subcommand drops nothing.
constexpr CommandSpec kAccess{
    .id = CommandId::Access, .name = "access", .subcommands = kAccessSubcommands};

// Takes no words, only the global options.
constexpr CommandSpec kMcp{
    .id = CommandId::Mcp,
    .name = "mcp",
    .about = "Run as a local MCP server over stdio (for Claude Desktop, Cursor, etc.)",
};

// Subcommand lookup and the missing-subcommand list both follow this order; names match exactly.
constexpr const CommandSpec* kTopSubcommands[] = {&kSearch, &kTimeline, &kSpeakers, &kShowText,
                                                  &kOpen,   &kAccess,   &kMcp,      &kHelp};
// Named after the program, so every usage line and command path starts with that name.
constexpr CommandSpec kTop{
    .id = CommandId::Top, .name = kProgramName, .subcommands = kTopSubcommands};

// Takes the first word; with a single, non-repeated positional it is also the only one.
std::string positional(const ParsedArguments& arguments) {
  // Required positionals are checked before building, so one is always there.
  return arguments.positionals().front();
}

}  // namespace

const CommandSpec& top_command() { return kTop; }

std::span<const OptionSpec> global_options() { return kGlobalOptions; }

// values_ gets one empty slot per option, at the same index as that option in options_.
ParsedArguments::ParsedArguments(std::span<const OptionSpec> options)
    : options_(options), values_(options.size()) {}

// Linear search by exact name; returns the slot of the first match, or nullptr when the table
// lacks the name.
const std::optional<ParsedArguments::Value>* ParsedArguments::find(std::string_view name) const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].name == name) return &values_[i];
  }
  return nullptr;
}

// True for any stored Value, whatever its text.
bool ParsedArguments::flag(std::string_view name) const {
  const auto* value = find(name);
  return value != nullptr && value->has_value();
}

// Returns a copy of the raw argument as typed, for any kind; for a limit that is its digits.
std::optional<std::string> ParsedArguments::text(std::string_view name) const {
  const auto* value = find(name);
  if (value == nullptr || !value->has_value()) return std::nullopt;
  return (*value)->text;
}

// For a stored option that is not a limit this yields 0, the default of Value::number.
std::optional<std::uint32_t> ParsedArguments::number(std::string_view name) const {
  const auto* value = find(name);
  if (value == nullptr || !value->has_value()) return std::nullopt;
  return (*value)->number;
}

// For a stored option that is not a choice this yields 0, the default of Value::choice.
std::optional<std::size_t> ParsedArguments::choice(std::string_view name) const {
  const auto* value = find(name);
  if (value == nullptr || !value->has_value()) return std::nullopt;
  return (*value)->choice;
}

// Maps a leaf's id to its typed command by reading each option under its table name.
CommandKind build_command(CommandId id, const ParsedArguments& a) {
  switch (id) {
    case CommandId::Search:
      // Required options fall back to an empty string only to fill the non-optional field; finish
      // has already made sure they are present.
      return SearchArgs{
          .query = a.text("--query").value_or(std::string()),
          .from = a.text("--from"),
          .to = a.text("--to"),
          .limit = a.number("--limit"),
          .app = a.text("--app"),
          .window_title = a.text("--window-title"),
          .url = a.text("--url"),
          .url_regex = a.text("--url-regex"),
          .speaker = a.text("--speaker"),
          .cursor = a.text("--cursor"),
      };
    case CommandId::Timeline:
      return TimelineArgs{
          .from = a.text("--from").value_or(std::string()),
          .to = a.text("--to").value_or(std::string()),
          .limit = a.number("--limit"),
          .app = a.text("--app"),
          .window_title = a.text("--window-title"),
          .url = a.text("--url"),
          .url_regex = a.text("--url-regex"),
          .speaker = a.text("--speaker"),
      };
    case CommandId::Speakers:
      return SpeakersArgs{.name = a.text("--name"), .limit = a.number("--limit")};
    case CommandId::ShowText:
      // Both id commands read the single required positional.
      return ShowTextArgs{.opaque_result_id = positional(a)};
    case CommandId::Open:
      return OpenArgs{.opaque_result_id = positional(a)};
    case CommandId::AccessStatus:
      return AccessCommand{AccessStatus{.all_clients = a.flag("--all-clients")}};
    case CommandId::AccessRequest:
      // `--scope` has a default, so a value is always there.
      return AccessCommand{
          AccessRequest{.scope = static_cast<AccessScope>(a.choice("--scope").value_or(0))}};
    case CommandId::AccessKnownClients:
      return AccessCommand{AccessKnownClients{}};
    case CommandId::AccessRevoke:
      return AccessCommand{AccessRevoke{.client = positional(a)}};
    case CommandId::Mcp:
      return McpArgs{};
    case CommandId::Top:
    case CommandId::Access:
    case CommandId::Help:
      // Not leaves: the parser ends at them with help or an error and never builds them.
      break;
  }
  // Reached only for the non-leaf ids above.
  return McpArgs{};
}

}  // namespace zarvo
