// Fuzzes the command-line parser with the input's lines as the arguments. Every outcome is either
// a parsed command line or a message with status 0 or 2 that ends in a line break; status 0 comes
// only when help or the version was asked for; every text the parsed command line holds was typed
// as an argument (whole, or after an option's "=") and is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line_parser.h"
#include "cli/utf8_check.h"
#include "fuzz/fuzz_check.h"

namespace zarvo {
namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Every text value of the command line, absent options left out.
std::vector<std::string> texts_of(const Cli& cli) {
  std::vector<std::string> texts;
  const auto add = [&](const std::optional<std::string>& text) {
    if (text) texts.push_back(*text);
  };
  add(cli.client);
  const auto add_filters = [&](const auto& args) {
    add(args.app);
    add(args.window_title);
    add(args.url);
    add(args.url_regex);
    add(args.speaker);
  };
  std::visit(Overloaded{
                 [&](const SearchArgs& args) {
                   add(args.query);
                   add(args.from);
                   add(args.to);
                   add(args.cursor);
                   add_filters(args);
                 },
                 [&](const TimelineArgs& args) {
                   add(args.from);
                   add(args.to);
                   add_filters(args);
                 },
                 [&](const SpeakersArgs& args) { add(args.name); },
                 [&](const ShowTextArgs& args) { add(args.opaque_result_id); },
                 [&](const OpenArgs& args) { add(args.opaque_result_id); },
                 [&](const AccessCommand& access) {
                   if (const auto* revoke = std::get_if<AccessRevoke>(&access)) add(revoke->client);
                 },
                 [](const McpArgs&) {},
             },
             cli.command);
  return texts;
}

bool typed(const std::vector<std::string>& arguments, const std::string& text) {
  for (const std::string& argument : arguments) {
    if (argument == text) return true;
    const auto equals = argument.find('=');
    if (argument.starts_with("-") && equals != std::string::npos &&
        std::string_view(argument).substr(equals + 1) == text) {
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  std::vector<std::string> arguments;
  if (!text.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find('\n', start);
      arguments.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  const ParseOutcome outcome = parse_command_line(arguments);
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
    fuzz::check(exit->status == 0 || exit->status == 2, "a parse exit has status 0 or 2", text);
    fuzz::check(!exit->text.empty() && exit->text.back() == '\n',
                "a parse exit has a message ending in a line break", text, exit->text);
    if (exit->status == 0) {
      bool asked = false;
      for (const std::string& argument : arguments) {
        asked = asked || argument == "help" || argument == "--help" || argument == "--version" ||
                (argument.starts_with("-") && !argument.starts_with("--") &&
                 argument.find_first_of("hV") != std::string::npos);
      }
      fuzz::check(asked, "status 0 only for help or the version", text, exit->text);
    }
    return 0;
  }
  const Cli& cli = std::get<Cli>(outcome);
  for (const std::string& value : texts_of(cli)) {
    fuzz::check(typed(arguments, value), "every text of the command line was typed", text, value);
    fuzz::check(!utf8_error(value), "every text of the command line is UTF-8", text, value);
  }
  return 0;
}
