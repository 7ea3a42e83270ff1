// The help screens, usage lines and version text of `zarvo`, generated from the command table.
#pragma once

#include <span>
#include <string>

#include "cli/command_table.h"

namespace zarvo {

// A command's place in the table: the top first, the command last.
using CommandPath = std::span<const CommandSpec* const>;

// "zarvo search [OPTIONS] --query <QUERY>": the command's names, then its required arguments.
std::string usage_line(CommandPath path);

// The help screen of the command, ending in a line break.
std::string help_text(CommandPath path);

// "zarvo 0.1.0" and a line break.
std::string version_text();

// "--query <QUERY>", or the bare name of a flag: how errors and help screens name an option.
std::string option_display(const OptionSpec& option);

// The names of a value set that the help and the errors list; aliases are never shown.
std::string choice_list(const OptionSpec& option);

}  // namespace zarvo
