// Parses `zarvo`'s arguments against the command table. The parser never prints or exits: it
// hands back either the parsed command line or the text to print and the status to end with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "cli/cli.h"

namespace zarvo {

// Help, version, or a command line that does not parse.
struct ParseExit {
  std::string text;  // the whole text to print, ending in a line break
  // 0 for help and version, printed on standard output; 2 for everything else, printed on
  // standard error (including the help shown for a bare `zarvo` or a bare `zarvo access`).
  std::uint8_t status = 2;

  bool goes_to_standard_output() const { return status == 0; }
  bool operator==(const ParseExit&) const = default;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// `arguments` are the process arguments after the program path, as raw bytes.
//
// Global options are accepted before or after the command and subcommand names. An option's value
// is the rest of its argument after "=", or else the next argument whatever it looks like, so
// `--query -draft` searches for "-draft". "--" ends the options: every later argument is a
// positional. `-h`/`--help` shows the help of the command reached so far; `-V`/`--version` exists
// only before the command name. Any argument that must be text and is not valid UTF-8 is an error.
ParseOutcome parse_command_line(std::span<const std::string> arguments);

}  // namespace zarvo
