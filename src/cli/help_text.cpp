// Help screens laid out from the command table: the about text, the usage line, then the
// commands, arguments and options, each with its help text in one aligned column.
#include "cli/help_text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {

namespace {

// One line of a section: the left column and its help text; an empty right side gets no padding.
struct Row {
  std::string left;
  std::string right;
};

// A section with no rows prints nothing, not even its title; otherwise a blank line comes before
// the title. The width is the longest left side in this section only, so alignment does not carry
// across sections.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.left.size());
  out += '\n';
  out += title;
  out += ":\n";
  for (const Row& row : rows) {
    out += "  ";
    out += row.left;
    if (!row.right.empty()) {
      // This pads to two spaces past the widest left side: with left sides of 15 and 10
      // characters, the shorter gets 15 - 10 + 2 = 7 spaces, so both help texts start in the same
      // column.
      out.append(width - row.left.size() + 2, ' ');
      out += row.right;
    }
    out += '\n';
  }
}

// A required value shows as <NAME> and an optional one as [NAME]; a repeated value also gains a
// trailing "...".
std::string positional_display(const PositionalSpec& positional) {
  std::string out = positional.required ? "<" : "[";
  out += positional.value_name;
  out += positional.required ? ">" : "]";
  if (positional.repeated) out += "...";
  return out;
}

void join_with_blank(std::string& text, std::string_view part) {
  if (!text.empty()) text += ' ';
  text += part;
}

// The help text comes first, then the default, then the choices, each joined by one space; the
// four-space indent adds to the two spaces that append_section puts before every row.
Row option_row(const OptionSpec& option) {
  std::string right(option.help);
  if (!option.default_value.empty()) {
    join_with_blank(right, "[default: " + std::string(option.default_value) + "]");
  }
  if (option.kind == ValueKind::Choice) {
    join_with_blank(right, "[possible values: " + choice_list(option) + "]");
  }
  return Row{"    " + option_display(option), std::move(right)};
}

}  // namespace

std::string option_display(const OptionSpec& option) {
  std::string out(option.name);
  if (option.kind != ValueKind::Flag) {
    out += " <";
    out += option.value_name;
    out += '>';
  }
  return out;
}

std::string choice_list(const OptionSpec& option) {
  std::string out;
  for (const Choice& choice : option.choices) {
    if (!out.empty()) out += ", ";
    out += choice.name;
  }
  return out;
}

// path must hold at least one command, since its last entry is read; [OPTIONS] comes before the
// required options, then the positional, then <COMMAND>.
std::string usage_line(CommandPath path) {
  std::string out;
  for (const CommandSpec* spec : path) {
    if (!out.empty()) out += ' ';
    out += spec->name;
  }
  const CommandSpec& command = *path.back();
  if (command.accepts_globals) out += " [OPTIONS]";
  for (const OptionSpec& option : command.options) {
    if (option.required) out += " " + option_display(option);
  }
  if (command.positional) out += " " + positional_display(*command.positional);
  if (!command.subcommands.empty()) out += " <COMMAND>";
  return out;
}

std::string help_text(CommandPath path) {
  const CommandSpec& command = *path.back();
  std::string out;
  if (!command.about.empty()) {
    out += command.about;
    out += "\n\n";
  }
  out += "Usage: " + usage_line(path) + "\n";

  std::vector<Row> commands;
  for (const CommandSpec* sub : command.subcommands) {
    commands.push_back(Row{std::string(sub->name), std::string(sub->about)});
  }
  append_section(out, "Commands", commands);

  std::vector<Row> arguments;
  // The positional row carries no help text, so it is printed without padding.
  if (command.positional) arguments.push_back(Row{positional_display(*command.positional), {}});
  append_section(out, "Arguments", arguments);

  std::vector<Row> options;
  for (const OptionSpec& option : command.options) options.push_back(option_row(option));
  if (command.accepts_globals) {
    for (const OptionSpec& option : global_options()) options.push_back(option_row(option));
  }
  options.push_back(Row{"-h, --help", std::string(kHelpFlagHelp)});
  // -V, --version is listed only on the top-level screen, where the path holds a single command.
  if (path.size() == 1) options.push_back(Row{"-V, --version", std::string(kVersionFlagHelp)});
  append_section(out, "Options", options);
  return out;
}

std::string version_text() {
  return std::string(kProgramName) + " " + std::string(kProgramVersion) + "\n";
}

}  // namespace zarvo
