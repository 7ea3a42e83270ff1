// The command-line parser in-process: typed records from valid command lines, and the text,
// stream and status of help, version and every kind of parse failure.
#include "cli/command_line_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zarvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Forwards the arguments unchanged to parse_command_line. No case supplies a program name: every
// vector starts with an option or a subcommand, or is empty.
ParseOutcome parse(const std::vector<std::string>& arguments) {
  return parse_command_line(arguments);
}

// Wraps each argument in brackets so that failure messages show blanks, empty values and leading
// hyphens. For example, {"search", "--query="} becomes "[search][--query=]", and an empty vector
// becomes an empty string.
std::string joined(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) out += "[" + argument + "]";
  return out;
}

// Each command line must parse to a Cli equal to the expected record. Fields left out of the
// designated initializers keep their defaults, so a case also proves that no other option or
// global was set.
TEST(CommandLineParser, BuildsTheTypedCommandWithGlobalsInAnyPosition) {
  struct Case {
    std::vector<std::string> arguments;
    Cli expected;
  };
  // Points the cases pin down: 4294967295 is the largest accepted limit, and the failure test
  // refuses 4294967296. "010" is read as decimal 10. `access request` without `--scope` means
  // LastDay. "last7days" is an accepted spelling of Last7Days, although the help screen and the
  // possible-values list never show it.
  const Case cases[] = {
      {{"search", "--query", "budget"}, Cli{.command = SearchArgs{.query = "budget"}}},
      {{"--client",       "Agent",
        "--format",       "yaml",
        "--no-prompt",    "search",
        "--query",        "q",
        "--from",         "2024-01-01T00:00:00Z",
        "--to",           "now",
        "--limit",        "5",
        "--app",          "Mail",
        "--window-title", "Inbox",
        "--url",          "example.com",
        "--url-regex",    "ex.*",
        "--speaker",      "sp1",
        "--cursor",       "c1"},
       Cli{.client = "Agent",
           .format = OutputFormat::Yaml,
           .no_prompt = true,
           .command = SearchArgs{.query = "q",
                                 .from = "2024-01-01T00:00:00Z",
                                 .to = "now",
                                 .limit = 5,
                                 .app = "Mail",
                                 .window_title = "Inbox",
                                 .url = "example.com",
                                 .url_regex = "ex.*",
                                 .speaker = "sp1",
                                 .cursor = "c1"}}},
      // The globals after the command's own options, and with "=".
      {{"search", "--query=a=b", "--no-prompt", "--format=toon", "--client=X"},
       Cli{.client = "X",
           .format = OutputFormat::Toon,
           .no_prompt = true,
           .command = SearchArgs{.query = "a=b"}}},
      // A value is taken whole, leading hyphens, blanks and emptiness included.
      {{"search", "--query", "-draft", "--app", " Mail "},
       Cli{.command = SearchArgs{.query = "-draft", .app = " Mail "}}},
      {{"search", "--query="}, Cli{.command = SearchArgs{.query = ""}}},
      {{"timeline", "--to", "b", "--from", "a", "--limit", "0"},
       Cli{.command = TimelineArgs{.from = "a", .to = "b", .limit = 0}}},
      {{"timeline", "--from", "a", "--to", "b", "--limit", "4294967295", "--speaker", "s"},
       Cli{.command = TimelineArgs{.from = "a", .to = "b", .limit = 4294967295u, .speaker = "s"}}},
      {{"speakers", "--limit", "010", "--name", "Ann"},
       Cli{.command = SpeakersArgs{.name = "Ann", .limit = 10}}},
      {{"speakers"}, Cli{.command = SpeakersArgs{}}},
      {{"show-text", "f1.abc"}, Cli{.command = ShowTextArgs{.opaque_result_id = "f1.abc"}}},
      {{"open", "--no-prompt", "a2.x"},
       Cli{.no_prompt = true, .command = OpenArgs{.opaque_result_id = "a2.x"}}},
      // After "--" an argument that looks like an option is the positional.
      {{"show-text", "--", "-f1"}, Cli{.command = ShowTextArgs{.opaque_result_id = "-f1"}}},
      {{"access", "status"}, Cli{.command = AccessCommand{AccessStatus{}}}},
      {{"access", "--no-prompt", "status", "--all-clients"},
       Cli{.no_prompt = true, .command = AccessCommand{AccessStatus{.all_clients = true}}}},
      {{"access", "request"}, Cli{.command = AccessCommand{AccessRequest{AccessScope::LastDay}}}},
      {{"access", "request", "--scope", "last-7-days"},
       Cli{.command = AccessCommand{AccessRequest{AccessScope::Last7Days}}}},
      {{"access", "request", "--scope", "last7days"},
       Cli{.command = AccessCommand{AccessRequest{AccessScope::Last7Days}}}},
      {{"access", "request", "--scope=all-retained"},
       Cli{.command = AccessCommand{AccessRequest{AccessScope::AllRetained}}}},
      {{"access", "known-clients", "--client", "A"},
       Cli{.client = "A", .command = AccessCommand{AccessKnownClients{}}}},
      {{"access", "revoke", "Claude Code"},
       Cli{.command = AccessCommand{AccessRevoke{.client = "Claude Code"}}}},
      // `--format` is read here; refusing it for `access` and `mcp` is the dispatcher's.
      {{"mcp", "--format", "json"}, Cli{.format = OutputFormat::Json, .command = McpArgs{}}},
      {{"--no-prompt", "mcp"}, Cli{.no_prompt = true, .command = McpArgs{}}},
      {{"search", "--query", "caf\xC3\xA9 \xE2\x80\x94"},
       Cli{.command = SearchArgs{.query = "caf\xC3\xA9 \xE2\x80\x94"}}},
  };
  // Each case is checked on its own, and the joined arguments name the case that failed.
  for (const Case& c : cases) {
    const ParseOutcome outcome = parse(c.arguments);
    // get_if returns null when the parser produced a ParseExit instead of a Cli. The ASSERT below
    // then stops before the dereference and prints the parser's own text, which std::get reads
    // only in that case.
    const Cli* cli = std::get_if<Cli>(&outcome);
    ASSERT_NE(cli, nullptr) << joined(c.arguments) << "\n" << std::get<ParseExit>(outcome).text;
    EXPECT_EQ(*cli, c.expected) << joined(c.arguments);
  }
}

// Every help and version request, at any position where it is allowed, must yield status 0 and
// text for standard output. That text must begin with the screen's first line and end with a
// newline.
TEST(CommandLineParser, HelpAndVersionGoToStandardOutputWithStatusZeroWhereverAllowed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;  // the about text or the usage line that names the command
  };
  // Help is reached in three ways: a flag after any prefix of the command, a leading `help` with
  // the command path, and `help` as a subcommand of access. The version flag appears only before
  // any subcommand here; the failure test shows it refused below the top level.
  const Case cases[] = {
      {{"--help"}, "Usage: zarvo [OPTIONS] <COMMAND>"},
      {{"-h"}, "Usage: zarvo [OPTIONS] <COMMAND>"},
      {{"--no-prompt", "--client", "x", "-h"}, "Usage: zarvo [OPTIONS] <COMMAND>"},
      // Help ends the walk where it stands: what follows is never read.
      {{"--help", "search", "--bogus"}, "Usage: zarvo [OPTIONS] <COMMAND>"},
      {{"help"}, "Usage: zarvo [OPTIONS] <COMMAND>"},
      {{"search", "--help"}, "Usage: zarvo search [OPTIONS] --query <QUERY>"},
      {{"search", "--limit", "3", "-h"}, "Usage: zarvo search [OPTIONS] --query <QUERY>"},
      {{"help", "search"}, "Usage: zarvo search [OPTIONS] --query <QUERY>"},
      {{"timeline", "-h"}, "Usage: zarvo timeline [OPTIONS] --from <FROM> --to <TO>"},
      {{"speakers", "--help"}, "List the people and voices heard"},
      {{"show-text", "--help"}, "Usage: zarvo show-text [OPTIONS] <OPAQUE_RESULT_ID>"},
      {{"open", "x", "-h"}, "Usage: zarvo open [OPTIONS] <OPAQUE_RESULT_ID>"},
      {{"access", "--help"}, "Usage: zarvo access [OPTIONS] <COMMAND>"},
      {{"help", "access"}, "Usage: zarvo access [OPTIONS] <COMMAND>"},
      {{"access", "help"}, "Usage: zarvo access [OPTIONS] <COMMAND>"},
      {{"access", "status", "-h"}, "Usage: zarvo access status [OPTIONS]"},
      {{"access", "request", "--help"}, "Pre-authorize this machine's Zarvo access"},
      {{"access", "help", "request"}, "Pre-authorize this machine's Zarvo access"},
      {{"help", "access", "revoke"}, "Block a tool's standing access."},
      {{"access", "known-clients", "--help"}, "Usage: zarvo access known-clients [OPTIONS]"},
      {{"mcp", "--help"}, "Run as a local MCP server over stdio"},
      {{"help", "help"}, "Print this message or the help of the given subcommand(s)"},
      {{"help", "--help"}, "Print this message or the help of the given subcommand(s)"},
      {{"--version"}, "zarvo 0.1.0"},
      {{"-V"}, "zarvo 0.1.0"},
      {{"--format", "json", "-V"}, "zarvo 0.1.0"},
      {{"-V", "search", "--bogus"}, "zarvo 0.1.0"},
  };
  // The same four checks apply to every help and version case; only the expected first line
  // differs.
  for (const Case& c : cases) {
    const ParseOutcome outcome = parse(c.arguments);
    const ParseExit* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr) << joined(c.arguments);
    EXPECT_EQ(exit->status, 0) << joined(c.arguments) << "\n" << exit->text;
    EXPECT_TRUE(exit->goes_to_standard_output());
    EXPECT_THAT(exit->text, StartsWith(c.first_line)) << joined(c.arguments);
    // Each screen ends in a newline, so a caller can write it unchanged.
    EXPECT_EQ(exit->text.back(), '\n');
  }
  // The version output is exactly one line, with nothing after the version number.
  EXPECT_EQ(std::get<ParseExit>(parse({"-V"})).text, "zarvo 0.1.0\n");
}

// Every refused command line must yield status 2, text for standard error beginning "error: ", the
// key message, and then a blank line followed by a usage line.
TEST(CommandLineParser, EveryParseFailureIsStatusTwoOnStandardErrorWithTheParsersMessage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // a key part of the error text
  };
  // The number cases show that `--limit` accepts plain ASCII decimal digits only. No sign,
  // surrounding blank, empty value, hex prefix, exponent, non-ASCII digit or value above
  // 4294967295 is accepted. Subcommand names and enum values match case-sensitively, and repeating
  // a global option is refused.
  const Case cases[] = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"search", "--query", "q", "--bogus=1"}, "unexpected argument '--bogus=1' found"},
      {{"-x"}, "unexpected argument '-x' found"},
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
      {{"Search", "--query", "q"}, "unrecognized subcommand 'Search'"},
      {{"access", "grant"}, "unrecognized subcommand 'grant'"},
      // The version flag exists on the top level only.
      {{"search", "--version"}, "unexpected argument '--version' found"},
      {{"search", "--query", "q", "-V"}, "unexpected argument '-V' found"},
      {{"access", "--version"}, "unexpected argument '--version' found"},
      {{"access", "status", "-V"}, "unexpected argument '-V' found"},
      {{"help", "-V"}, "unexpected argument '-V' found"},
      {{"search"}, "the following required arguments were not provided:\n  --query <QUERY>"},
      {{"search", "--no-prompt"}, "required arguments were not provided:\n  --query <QUERY>"},
      {{"timeline", "--from", "a"}, "required arguments were not provided:\n  --to <TO>"},
      {{"timeline"}, "not provided:\n  --from <FROM>\n  --to <TO>\n"},
      {{"show-text"}, "required arguments were not provided:\n  <OPAQUE_RESULT_ID>"},
      {{"access", "revoke"}, "required arguments were not provided:\n  <CLIENT>"},
      {{"--no-prompt"}, "'zarvo' requires a subcommand but one was not provided"},
      {{"access", "--no-prompt"}, "'zarvo access' requires a subcommand"},
      {{"search", "--query"}, "a value is required for '--query <QUERY>' but none was supplied"},
      {{"search", "--query", "q", "--client"}, "a value is required for '--client <CLIENT>'"},
      {{"--format", "JSON", "search", "--query", "q"},
       "invalid value 'JSON' for '--format <FORMAT>'\n  [possible values: json, yaml, toon]"},
      {{"search", "--query", "q", "--format="}, "invalid value '' for '--format <FORMAT>'"},
      {{"access", "request", "--scope", "Last-Day"},
       "invalid value 'Last-Day' for '--scope <SCOPE>'\n"
       "  [possible values: last-day, last-7-days, all-retained]"},
      {{"access", "request", "--scope", "last_7_days"}, "invalid value 'last_7_days'"},
      {{"speakers", "--limit", "-1"}, "invalid value '-1' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "4294967296"}, "invalid value '4294967296' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "99999999999999999999999"}, "invalid value '9999999999"},
      {{"speakers", "--limit", "+5"}, "invalid value '+5' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", " 5"}, "invalid value ' 5' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "5 "}, "invalid value '5 ' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", ""}, "invalid value '' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "0x10"}, "invalid value '0x10' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "1e3"}, "invalid value '1e3' for '--limit <LIMIT>'"},
      {{"speakers", "--limit", "\xD9\xA5"}, "invalid value '\xD9\xA5' for '--limit <LIMIT>'"},
      {{"search", "--query", "q", "--limit", "-1"}, "expected a decimal number from 0 to"},
      {{"show-text", "a", "b"}, "unexpected argument 'b' found"},
      {{"mcp", "serve"}, "unexpected argument 'serve' found"},
      {{"access", "known-clients", "extra"}, "unexpected argument 'extra' found"},
      {{"--client", "a", "--client", "b", "mcp"},
       "the argument '--client <CLIENT>' cannot be used multiple times"},
      {{"--no-prompt", "mcp", "--no-prompt"}, "'--no-prompt' cannot be used multiple times"},
      {{"--no-prompt=yes", "mcp"}, "unexpected value 'yes' for '--no-prompt' found"},
      {{"help", "nosuch"}, "unrecognized subcommand 'nosuch'"},
      {{"help", "search", "extra"}, "unrecognized subcommand 'extra'"},
      {{"help", "--no-prompt"}, "unexpected argument '--no-prompt' found"},
      {{"search", "help"}, "unexpected argument 'help' found"},
      // Arguments that are not UTF-8: refused, and shown with U+FFFD in place of the bad bytes.
      {{"search", "--query", "caf\xE9"},
       "invalid value 'caf\xEF\xBF\xBD' for '--query <QUERY>': invalid UTF-8 was detected"},
      {{"--client", "\xFF", "mcp"}, "invalid value '\xEF\xBF\xBD' for '--client <CLIENT>'"},
      {{"--format", "json\xFF"}, "invalid value 'json\xEF\xBF\xBD' for '--format <FORMAT>'"},
      {{"show-text", "\xC3"}, "invalid value '\xEF\xBF\xBD' for '<OPAQUE_RESULT_ID>'"},
      {{"se\xFFrch"}, "unrecognized subcommand 'se\xEF\xBF\xBDrch'"},
      {{"search", "--qu\xFF"}, "unexpected argument '--qu\xEF\xBF\xBD' found"},
  };
  // The message is matched as a substring, so one case can check only the part of the text that
  // matters to it.
  for (const Case& c : cases) {
    const ParseOutcome outcome = parse(c.arguments);
    const ParseExit* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr) << joined(c.arguments);
    EXPECT_EQ(exit->status, 2) << joined(c.arguments);
    EXPECT_FALSE(exit->goes_to_standard_output());
    // The "error: " prefix separates a failure from the help text that a bare program or a bare
    // access prints with the same status.
    EXPECT_THAT(exit->text, StartsWith("error: ")) << joined(c.arguments);
    EXPECT_THAT(exit->text, HasSubstr(c.message)) << joined(c.arguments);
    // The error text must be followed by a blank line and then a usage line for the program.
    EXPECT_THAT(exit->text, HasSubstr("\n\nUsage: zarvo")) << joined(c.arguments);
  }
}

// A command line that names no subcommand where one is required is still refused with status 2.
// Its text is the help screen itself, not an error message.
TEST(CommandLineParser, BareProgramAndBareAccessShowTheirHelpAsAnError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string usage;
  };
  // The third case shows that a global option before `access` does not count as the missing
  // subcommand.
  const Case cases[] = {
      {{}, "Usage: zarvo [OPTIONS] <COMMAND>\n"},
      {{"access"}, "Usage: zarvo access [OPTIONS] <COMMAND>\n"},
      {{"--no-prompt", "access"}, "Usage: zarvo access [OPTIONS] <COMMAND>\n"},
  };
  // std::get throws if a Cli comes back, and that throw fails the test.
  for (const Case& c : cases) {
    const ParseExit exit = std::get<ParseExit>(parse(c.arguments));
    EXPECT_EQ(exit.status, 2) << joined(c.arguments);
    EXPECT_THAT(exit.text, StartsWith(c.usage)) << joined(c.arguments);
    // No "error:" prefix appears anywhere, which distinguishes this text from the failures in the
    // previous test.
    EXPECT_THAT(exit.text, Not(HasSubstr("error:")));
    // The very same text that --help prints.
    std::vector<std::string> with_help = c.arguments;
    with_help.push_back("--help");
    EXPECT_EQ(exit.text, std::get<ParseExit>(parse(with_help)).text);
  }
}

// Each help screen must carry the declared names, value names and help texts word for word, each
// help text on the line of its own entry.
TEST(CommandLineParser, HelpScreensShowEveryDeclaredTextExactly) {
  // One expected help line. The left part must match exactly; the right part is checked in the
  // matches lambda below.
  struct Row {
    std::string left;   // the entry, with its indentation
    std::string right;  // its help text, after blanks; empty when the line is the entry alone
  };
  // Rows lists only the lines this case checks, and other lines on the screen are not constrained.
  // Absent lists substrings that must not appear anywhere in the screen.
  struct Case {
    std::vector<std::string> arguments;
    std::vector<Row> rows;
    std::vector<std::string> absent;
  };
  // The `--url` help text is shared by the search and timeline screens and must read the same on
  // both.
  const std::string url =
      "Case-insensitive substring of the page URL, matched against the "
      "sanitized host/path form (query strings and fragments are never indexed)";
  const std::string url_regex =
      "Case-sensitive regular expression over the same sanitized "
      "host/path URL (prefix with `(?i)` for case-insensitive matching)";
  // This text is expected beside the `help` subcommand both at the top level and under access.
  const std::string help_command = "Print this message or the help of the given subcommand(s)";
  // The absent words check two things. Subcommand screens must not offer --version, and the
  // request screen must not show the last7days alias.
  const Case cases[] = {
      {{"--help"},
       {{"Commands:", ""},
        {"  search", ""},
        {"  timeline", ""},
        {"  speakers",
         "List the people and voices heard inside the active grant's time scope, "
         "longest-speaking first, each with the handle `--speaker` takes"},
        {"  show-text", ""},
        {"  open", ""},
        {"  access", ""},
        {"  mcp", "Run as a local MCP server over stdio (for Claude Desktop, Cursor, etc.)"},
        {"  help", help_command},
        {"      --client <CLIENT>", ""},
        {"      --format <FORMAT>", "[possible values: json, yaml, toon]"},
        {"      --no-prompt", ""},
        {"  -h, --help", "Print help"},
        {"  -V, --version", "Print version"}},
       {}},
      {{"search", "--help"},
       {{"      --query <QUERY>", ""},
        {"      --from <FROM>", ""},
        {"      --to <TO>", ""},
        {"      --limit <LIMIT>", ""},
        {"      --app <APP>", ""},
        {"      --window-title <WINDOW_TITLE>", ""},
        {"      --url <URL>", url},
        {"      --url-regex <URL_REGEX>", url_regex},
        {"      --speaker <SPEAKER>",
         "Opaque speaker handle from `zarvo speakers` (or from any `show-text` speaker), narrowing "
         "results to audio that person or voice was heard in. Matches voices the user assigned "
         "AND voices recognition only guessed at"},
        {"      --cursor <CURSOR>",
         "`nextCursor` from a previous search response, to fetch the next page. Re-send the "
         "identical query and filters alongside it"},
        {"      --client <CLIENT>", ""},
        {"      --format <FORMAT>", "[possible values: json, yaml, toon]"},
        {"      --no-prompt", ""},
        {"  -h, --help", "Print help"}},
       {"--version"}},
      {{"timeline", "--help"},
       {{"      --from <FROM>", ""},
        {"      --to <TO>", ""},
        {"      --url <URL>", url},
        {"      --url-regex <URL_REGEX>", url_regex},
        {"      --speaker <SPEAKER>",
         "Opaque speaker handle from `zarvo speakers` (or from any `show-text` speaker), narrowing "
         "the window to audio that person or voice was heard in. Matches voices the user assigned "
         "AND voices recognition only guessed at"}},
       {"--query", "--cursor", "--version"}},
      {{"speakers", "--help"},
       {{"List the people and voices heard inside the active grant's time scope, "
         "longest-speaking first, each with the handle `--speaker` takes",
         ""},
        {"      --name <NAME>",
         "Case-insensitive substring of a person's name. Named people only \xE2\x80\x94 it is how "
         "a "
         "quiet person who ranks below the limit is still findable"},
        {"      --limit <LIMIT>", "Maximum number of speakers to return"}},
       {}},
      {{"show-text", "--help"}, {{"Arguments:", ""}, {"  <OPAQUE_RESULT_ID>", ""}}, {}},
      {{"open", "--help"}, {{"  <OPAQUE_RESULT_ID>", ""}}, {}},
      {{"access", "--help"},
       {{"  status", ""},
        {"  request",
         "Pre-authorize this machine's Zarvo access from the terminal. Agents do not "
         "need it: a data command opens the same approval window by itself"},
        {"  known-clients", ""},
        {"  revoke",
         "Block a tool's standing access. Re-enable it in Zarvo under Settings -> "
         "Data -> Access"},
        {"  help", help_command}},
       {"--version"}},
      {{"access", "status", "--help"}, {{"      --all-clients", ""}}, {}},
      {{"access", "request", "--help"},
       {{"Pre-authorize this machine's Zarvo access from the terminal. Agents do not need it: a "
         "data command opens the same approval window by itself",
         ""},
        {"      --scope <SCOPE>",
         "[default: last-day] [possible values: last-day, last-7-days, all-retained]"}},
       {"last7days"}},
      {{"access", "revoke", "--help"},
       {{"Block a tool's standing access. Re-enable it in Zarvo under Settings -> Data -> Access",
         ""},
        {"  <CLIENT>", ""}},
       {}},
      {{"mcp", "--help"},
       {{"Run as a local MCP server over stdio (for Claude Desktop, Cursor, etc.)", ""}},
       {"--version"}},
  };
  // Only the text of the returned ParseExit is used here. Status and stream are covered by the
  // earlier tests.
  for (const Case& c : cases) {
    const std::string text = std::get<ParseExit>(parse(c.arguments)).text;
    std::vector<std::string> lines;
    // Splits the text into lines without their newlines, so "ab\ncd\n" gives "ab" and "cd". Every
    // help text ends in '\n', as the help test checks. So each find here lands on a newline, and
    // after the last one start equals size and the loop ends.
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    for (const Row& row : c.rows) {
      // An empty right side means the line must be the entry alone. Otherwise the line must be the
      // entry, at least two spaces, then only spaces, then the help text at the line's end. For
      // example, "  -h, --help  Print help" leaves a gap of 2 blanks and matches. A help text
      // wrapped onto a second line fails ends_with.
      const auto matches = [&](const std::string& line) {
        if (row.right.empty()) return line == row.left;
        if (!line.starts_with(row.left + "  ") || !line.ends_with(row.right)) return false;
        const std::size_t gap = line.size() - row.left.size() - row.right.size();
        return line.substr(row.left.size(), gap).find_first_not_of(' ') == std::string::npos;
      };
      // any_of searches the whole screen, so the order of rows is not checked. Only the presence
      // of each row is checked.
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), matches))
          << joined(c.arguments) << ": no line \"" << row.left << " ... " << row.right << "\" in\n"
          << text;
    }
    // A substring test, so "--version" also rules out "-V, --version" on that screen.
    for (const std::string& word : c.absent) {
      EXPECT_THAT(text, Not(HasSubstr(word))) << joined(c.arguments);
    }
  }
}

// The last7days alias is accepted, but an unknown scope's error must list only the three
// documented values, without the alias.
TEST(CommandLineParser, TheHiddenScopeAliasNeverAppearsInTheErrorList) {
  const ParseExit exit = std::get<ParseExit>(parse({"access", "request", "--scope", "last-week"}));
  EXPECT_THAT(exit.text, Not(HasSubstr("last7days")));
}

}  // namespace
}  // namespace zarvo
