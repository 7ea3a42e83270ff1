// The parsing pass over the command table. One left-to-right walk: options are looked up on the
// command reached so far and then among the global options; a word selects a subcommand while the
// command has subcommands, and is a positional afterwards. Help and version end the walk where
// they stand, so later arguments are never looked at.
#include "cli/command_line_parser.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_table.h"
#include "cli/help_text.h"
#include "text/utf8_decode.h"
#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// Status for help and version that were asked for, also through the `help` command; every error,
// and every help screen shown because a command was left incomplete, uses kUsageStatus instead.
constexpr std::uint8_t kHelpStatus = 0;
constexpr std::uint8_t kUsageStatus = 2;

bool is_utf8(std::string_view text) { return !text::find_utf8_fault(text).has_value(); }

// Not named quoted(): std::quoted, found by argument-dependent lookup, would win for a std::string.
std::string single_quoted(std::string_view raw) { return "'" + text::to_utf8_lossy(raw) + "'"; }

// Digits only: no sign, no blank, no base prefix. Leading zeros are read as decimal, so "010" is
// ten.
std::optional<std::uint32_t> read_limit(std::string_view text) {
  // An empty text, as from `--limit=`, is rejected instead of being read as zero.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, in 64 bits: the largest 32-bit value times ten plus nine still
    // fits, so the sum cannot wrap before this test. "4294967295" is accepted, "4294967296" fails
    // at its last digit, and leading zeros never count toward the limit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Where a found option's value is kept: its spec, its index in that store's table, and the store
// itself (own_ or globals_), so has() and set() reach the matching slot.
struct OptionMatch {
  const OptionSpec* spec = nullptr;
  std::size_t index = 0;
  ParsedArguments* store = nullptr;
};

// Holds the state of one walk. run sets next_ back to zero but leaves path_ and the stores as they
// are, so each Parser serves a single run, as parse_command_line uses it.
class Parser {
 public:
  // The path starts at the top command and own_ at its options. globals_ is one store for the
  // whole walk, so a global option given both before and after a subcommand name fails as used
  // multiple times.
  explicit Parser(std::span<const std::string> arguments)
      : arguments_(arguments),
        path_{&top_command()},
        own_(top_command().options),
        globals_(global_options()) {}

  ParseOutcome run() {
    // A bare invocation prints the top help as a usage error with status 2, not as help that was
    // asked for.
    if (arguments_.empty()) return ParseExit{help_text(path_), kUsageStatus};
    bool options_ended = false;
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      // Only the first "--" is a separator; any later one is a word, so it can be a positional
      // value.
      if (!options_ended && argument == "--") {
        options_ended = true;
        continue;
      }
      std::optional<ParseExit> exit;
      // A lone "-" is too short to be an option and is read as a word.
      if (!options_ended && argument.size() > 1 && argument.front() == '-') {
        exit = read_option(argument);
      } else {
        exit = read_word(argument);
      }
      if (exit) return std::move(*exit);
    }
    return finish();
  }

 private:
  const CommandSpec& command() const { return *path_.back(); }

  ParseExit fail(std::string_view message) const {
    return ParseExit{"error: " + std::string(message) + "\n\nUsage: " + usage_line(path_) +
                         "\n\nFor more information, try '--help'.\n",
                     kUsageStatus};
  }

  // The current command's own options are searched first, so one of them would shadow a global
  // option of the same name; globals are searched only when the command accepts them.
  std::optional<OptionMatch> find_option(std::string_view name) {
    const auto search = [&](ParsedArguments& store) -> std::optional<OptionMatch> {
      const auto options = store.options();
      for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].name == name) return OptionMatch{&options[i], i, &store};
      }
      return std::nullopt;
    };
    if (auto own = search(own_)) return own;
    if (command().accepts_globals) return search(globals_);
    return std::nullopt;
  }

  std::optional<ParseExit> read_option(const std::string& argument) {
    // Only the exact words are help; `--help=yes` is split below, found in neither store, and
    // fails as an unexpected argument.
    if (argument == "-h" || argument == "--help") return ParseExit{help_text(path_), kHelpStatus};
    // Version exists only while no subcommand has been entered: `search -V` fails as an unexpected
    // argument.
    if (path_.size() == 1 && (argument == "-V" || argument == "--version")) {
      return ParseExit{version_text(), kHelpStatus};
    }
    std::string_view name = argument;
    std::optional<std::string_view> inline_value;
    // Only long options take the `=` form, and `-x=1` is looked up whole. The split is at the
    // first '=', so `--query=a=b` gives the value "a=b" and `--query=` an empty value.
    if (name.starts_with("--")) {
      if (const auto equals = name.find('='); equals != std::string_view::npos) {
        inline_value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    }
    const auto match = find_option(name);
    if (!match) return fail("unexpected argument " + single_quoted(argument) + " found");
    const OptionSpec& option = *match->spec;
    if (match->store->has(match->index)) {
      return fail("the argument '" + option_display(option) + "' cannot be used multiple times");
    }
    if (option.kind == ValueKind::Flag) {
      // Any `=` part, even the empty one of `--no-prompt=`, is an error for a flag.
      if (inline_value) {
        return fail("unexpected value " + single_quoted(*inline_value) + " for '" +
                    option_display(option) + "' found; no more were expected");
      }
      match->store->set(match->index, ParsedArguments::Value{});
      return std::nullopt;
    }
    if (!inline_value) {
      if (next_ == arguments_.size()) {
        return fail("a value is required for '" + option_display(option) +
                    "' but none was supplied");
      }
      // The next argument is the value whatever it holds, even "--" or "-h": `--query --help`
      // searches for "--help" and does not end the walk.
      inline_value = arguments_[next_++];
    }
    return store_value(*match, *inline_value);
  }

  // Checks raw against the option's kind and stores it; used for typed values and, from finish,
  // for the table's defaults, so a default passes the same checks as input.
  std::optional<ParseExit> store_value(const OptionMatch& match, std::string_view raw) {
    const OptionSpec& option = *match.spec;
    const std::string invalid =
        "invalid value " + single_quoted(raw) + " for '" + option_display(option) + "'";
    ParsedArguments::Value value;
    // The raw text is kept for every kind, so text() of a limit option returns its digits as
    // typed.
    value.text = std::string(raw);
    switch (option.kind) {
      case ValueKind::Flag:
        break;
      case ValueKind::Text:
        if (!is_utf8(raw)) return fail(invalid + ": invalid UTF-8 was detected");
        break;
      case ValueKind::Limit: {
        const auto number = read_limit(raw);
        if (!number) return fail(invalid + ": expected a decimal number from 0 to 4294967295");
        value.number = *number;
        break;
      }
      case ValueKind::Choice: {
        // Names and aliases in declaration order, compared exactly; ill-formed UTF-8 never
        // matches, since every name is ASCII.
        bool matched = false;
        // The first match wins and its index becomes the value. Example with the scope set:
        // "last7days" equals the alias of index 1, so choice becomes 1. The empty-alias test keeps
        // an empty value from matching a choice that has no alias.
        for (std::size_t i = 0; i < option.choices.size() && !matched; ++i) {
          const Choice& choice = option.choices[i];
          if (raw == choice.name || (!choice.hidden_alias.empty() && raw == choice.hidden_alias)) {
            value.choice = i;
            matched = true;
          }
        }
        if (!matched) return fail(invalid + "\n  [possible values: " + choice_list(option) + "]");
        break;
      }
    }
    match.store->set(match.index, std::move(value));
    return std::nullopt;
  }

  std::optional<ParseExit> read_word(const std::string& word) {
    const CommandSpec& current = command();
    if (!current.subcommands.empty()) {
      const CommandSpec* sub = find_subcommand(current, word);
      if (sub == nullptr) return fail("unrecognized subcommand " + single_quoted(word));
      if (sub->id == CommandId::Help) return help_command();
      path_.push_back(sub);
      // own_ is replaced, so options stored for the parent would be dropped; in the table the
      // commands that have subcommands declare no options.
      own_ = ParsedArguments(sub->options);
      // A command that needs a subcommand and is the last argument shows its help as an error.
      if (!sub->subcommands.empty() && next_ == arguments_.size()) {
        return ParseExit{help_text(path_), kUsageStatus};
      }
      return std::nullopt;
    }
    const auto& positional = current.positional;
    // A single positional takes only the first word; a second one falls through to the
    // unexpected-argument error below.
    if (positional && (own_.positionals().empty() || positional->repeated)) {
      if (!is_utf8(word)) {
        return fail("invalid value " + single_quoted(word) + " for '<" +
                    std::string(positional->value_name) + ">': invalid UTF-8 was detected");
      }
      own_.positionals().push_back(word);
      return std::nullopt;
    }
    return fail("unexpected argument " + single_quoted(word) + " found");
  }

  static const CommandSpec* find_subcommand(const CommandSpec& command, std::string_view name) {
    for (const CommandSpec* sub : command.subcommands) {
      if (sub->name == name) return sub;
    }
    return nullptr;
  }

  // `help [COMMAND]...`: the rest of the arguments name the command whose help is wanted,
  // starting from the command that `help` was given to.
  ParseExit help_command() {
    // Example: for `access help status`, target starts as [top, access] and grows to [top, access,
    // status].
    std::vector<const CommandSpec*> target = path_;
    const CommandSpec* help = find_subcommand(command(), "help");
    // help is found here because read_word calls this only after finding it under the current
    // command; the path now ends at `help`, so errors show its usage.
    path_.push_back(help);
    for (; next_ < arguments_.size(); ++next_) {
      const std::string& word = arguments_[next_];
      // `-h` inside `help` shows the help of `help` itself, not of the target.
      if (word == "-h" || word == "--help") return ParseExit{help_text(path_), kHelpStatus};
      if (word.size() > 1 && word.front() == '-') {
        return fail("unexpected argument " + single_quoted(word) + " found");
      }
      const CommandSpec* sub = find_subcommand(*target.back(), word);
      if (sub == nullptr) return fail("unrecognized subcommand " + single_quoted(word));
      target.push_back(sub);
    }
    // With no further words target is the command `help` was given to, so `help` alone prints the
    // top help with status 0, unlike a bare invocation.
    return ParseExit{help_text(target), kHelpStatus};
  }

  // Order matters: a missing subcommand is reported first, then every missing required argument at
  // once, then defaults are filled, and only then is the command built, since build_command
  // expects required values present.
  ParseOutcome finish() {
    const CommandSpec& current = command();
    if (!current.subcommands.empty()) {
      std::string names;
      for (const CommandSpec* sub : current.subcommands) {
        if (!names.empty()) names += ", ";
        names += sub->name;
      }
      std::string path_name;
      for (const CommandSpec* spec : path_) {
        if (!path_name.empty()) path_name += ' ';
        path_name += spec->name;
      }
      return fail("'" + path_name + "' requires a subcommand but one was not provided\n" +
                  "  [subcommands: " + names + "]");
    }
    std::string missing;
    const auto options = own_.options();
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].required && !own_.has(i)) missing += "\n  " + option_display(options[i]);
    }
    if (current.positional && current.positional->required && own_.positionals().empty()) {
      missing += "\n  <" + std::string(current.positional->value_name) + ">";
    }
    if (!missing.empty()) {
      return fail("the following required arguments were not provided:" + missing);
    }
    // Defaults are filled only after the required check, so a default never hides a missing
    // required option; a default that fails its own check ends the parse as an error.
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (!options[i].default_value.empty() && !own_.has(i)) {
        if (auto exit = store_value(OptionMatch{&options[i], i, &own_}, options[i].default_value)) {
          return std::move(*exit);
        }
      }
    }
    Cli cli{
        .client = globals_.text("--client"),
        .format = std::nullopt,
        .no_prompt = globals_.flag("--no-prompt"),
        .command = build_command(current.id, own_),
    };
    // The matched index is cast to OutputFormat, so the format set must list its names in that
    // enum's order.
    if (const auto format = globals_.choice("--format")) {
      cli.format = static_cast<OutputFormat>(*format);
    }
    return cli;
  }

  // A view of the caller's strings, not a copy; they must outlive the parse, which
  // parse_command_line keeps within one call.
  std::span<const std::string> arguments_;
  // Index of the next unread argument; read_option and help_command move it past the values and
  // names they consume.
  std::size_t next_ = 0;
  std::vector<const CommandSpec*> path_;
  ParsedArguments own_;
  ParsedArguments globals_;
};

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> arguments) {
  return Parser(arguments).run();
}

}  // namespace zarvo
