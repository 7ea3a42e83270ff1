// The declaration of the command line: every command, option, value name, value set and help
// text of `zarvo`, as one table that both the parser and the help screens read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace zarvo {

enum class ValueKind : std::uint8_t {
  Flag,    // no value
  Text,    // any UTF-8 text, unchanged
  Limit,   // a decimal number from 0 to 4294967295
  Choice,  // one name of a value set
};

// One value of a value set. Its index in the set is the enum value it stands for. The alias is
// accepted on input but never shown.
struct Choice {
  std::string_view name;
  std::string_view hidden_alias = {};
};

struct OptionSpec {
  std::string_view name;        // with its dashes: "--query"
  std::string_view value_name;  // empty for a flag
  ValueKind kind = ValueKind::Text;
  std::span<const Choice> choices = {};
  bool required = false;
  std::string_view default_value = {};  // read as if typed when the option is absent
  std::string_view help = {};
};

struct PositionalSpec {
  std::string_view value_name;
  bool required = true;
  bool repeated = false;
};

enum class CommandId {
  Top,
  Search,
  Timeline,
  Speakers,
  ShowText,
  Open,
  Access,
  AccessStatus,
  AccessRequest,
  AccessKnownClients,
  AccessRevoke,
  Mcp,
  Help,
};

struct CommandSpec {
  CommandId id;
  std::string_view name;
  std::string_view about = {};
  std::span<const OptionSpec> options = {};
  std::optional<PositionalSpec> positional = {};
  std::span<const CommandSpec* const> subcommands = {};
  // The global options are accepted by every command except the parser's own `help`.
  bool accepts_globals = true;
};

inline constexpr std::string_view kProgramName = "zarvo";
inline constexpr std::string_view kProgramVersion = "0.1.0";

// The entries that the parser adds itself, shown in the help screens.
inline constexpr std::string_view kHelpFlagHelp = "Print help";
inline constexpr std::string_view kVersionFlagHelp = "Print version";

// The top of the table; the path of every command starts here.
const CommandSpec& top_command();
// `--client`, `--format` and `--no-prompt`, accepted on every command.
std::span<const OptionSpec> global_options();

// The values read for one command's options (or for the global options), in the order of their
// table, with the positional arguments.
class ParsedArguments {
 public:
  struct Value {
    std::string text;
    std::uint32_t number = 0;  // for a limit
    std::size_t choice = 0;    // for a value set: the index of the matched value
  };

  explicit ParsedArguments(std::span<const OptionSpec> options);

  std::span<const OptionSpec> options() const { return options_; }
  bool has(std::size_t index) const { return values_[index].has_value(); }
  void set(std::size_t index, Value value) { values_[index] = std::move(value); }
  std::vector<std::string>& positionals() { return positionals_; }
  const std::vector<std::string>& positionals() const { return positionals_; }

  // By the option's name, as the table writes it. A name that the table lacks is a fault of the
  // caller and reads as absent.
  bool flag(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::uint32_t> number(std::string_view name) const;
  std::optional<std::size_t> choice(std::string_view name) const;

 private:
  const std::optional<Value>* find(std::string_view name) const;

  std::span<const OptionSpec> options_;
  std::vector<std::optional<Value>> values_;
  std::vector<std::string> positionals_;
};

// The typed command of a leaf of the table, from the values read for it. Only called for a leaf
// whose required arguments are all present.
CommandKind build_command(CommandId id, const ParsedArguments& arguments);

}  // namespace zarvo
