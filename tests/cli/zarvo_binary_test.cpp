// The built `zarvo` program run as a child process with exact argument vectors: which stream each
// outcome reaches, the key text, and the exit status, for help, version, parse failures, limits,
// arguments that are not UTF-8, and a standard output that cannot be written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/child_sanitizer.h"
#include "support/temp_dir.h"

// POSIX leaves declaring environ to the program; it is passed to posix_spawn so the child gets
// this test process's own environment.
extern char** environ;

namespace zarvo {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Every run names the program through the ZARVO_PROGRAM_PATH macro, so the built binary is the one
// under test.
constexpr const char* kZarvo = ZARVO_PROGRAM_PATH;

// With no environment, the child gets run_child_process's default one. With an environment, the
// sanitizer entries are appended after the caller's variables. A failed launch records a test
// failure and returns a default ChildProcessOutput, so callers go on comparing against empty
// fields.
platform::ChildProcessOutput run_zarvo(
    const std::vector<std::string>& arguments,
    std::optional<std::vector<std::string>> environment = std::nullopt) {
  const platform::ChildProcessRequest request{.program = kZarvo, .arguments = arguments};
  if (environment) {
    // The sanitizer entries are added so that giving a child its own environment does not also
    // drop them.
    const auto sanitizer = testing::child_sanitizer_environment();
    environment->insert(environment->end(), sanitizer.begin(), sanitizer.end());
  }
  auto output = environment ? platform::run_child_process(request, *environment)
                            : platform::run_child_process(request);
  EXPECT_TRUE(output.has_value()) << (output ? "" : output.error().code.message());
  return output ? *output : platform::ChildProcessOutput{};
}

// Brackets each argument so that empty and blank-edged arguments stay visible in failure messages;
// {"", " 5"} prints as "[][ 5]".
std::string joined(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) out += "[" + argument + "]";
  return out;
}

// Selects which captured stream expect_case reads as the text; the other one must be empty.
enum class Stream { Stdout, Stderr };

struct Case {
  std::vector<std::string> arguments;
  int status;
  Stream stream;      // where the text goes; the other stream stays empty
  std::string start;  // the text begins with this
  std::string key;    // and holds this
};

// An empty key always matches HasSubstr, so the version cases rely on start alone. Every case also
// requires a trailing newline.
void expect_case(const Case& c) {
  const auto output = run_zarvo(c.arguments);
  // Both references bind to members of output, which lives until the end of this function.
  const std::string& text =
      c.stream == Stream::Stdout ? output.standard_output : output.standard_error;
  const std::string& other =
      c.stream == Stream::Stdout ? output.standard_error : output.standard_output;
  EXPECT_EQ(output.exit_code, c.status) << joined(c.arguments) << "\n" << output.standard_error;
  EXPECT_THAT(text, StartsWith(c.start)) << joined(c.arguments);
  EXPECT_THAT(text, HasSubstr(c.key)) << joined(c.arguments);
  EXPECT_THAT(text, EndsWith("\n")) << joined(c.arguments);
  EXPECT_EQ(other, "") << joined(c.arguments);
}

// Help wins over other arguments wherever it appears, even before an unknown option ("--help",
// "search", "--bogus"). After a subcommand, help prints that subcommand's usage. The version flag
// is honoured after global options too.
TEST(ZarvoBinary, HelpAndVersionReachStandardOutputWithStatusZeroInEveryPosition) {
  const std::string top = "Usage: zarvo [OPTIONS] <COMMAND>";
  const Case cases[] = {
      {{"--help"}, 0, Stream::Stdout, top, "  -V, --version"},
      {{"-h"}, 0, Stream::Stdout, top, "Print help"},
      {{"--no-prompt", "--client", "A", "-h"}, 0, Stream::Stdout, top, "Commands:"},
      {{"--help", "search", "--bogus"}, 0, Stream::Stdout, top, "Commands:"},
      {{"help"}, 0, Stream::Stdout, top, "Commands:"},
      {{"search", "--help"}, 0, Stream::Stdout, "Usage: zarvo search", "--cursor <CURSOR>"},
      {{"search", "--query", "q", "--limit", "7", "-h"},
       0,
       Stream::Stdout,
       "Usage: zarvo search",
       "--query <QUERY>"},
      {{"help", "timeline"}, 0, Stream::Stdout, "Usage: zarvo timeline", "--to <TO>"},
      {{"speakers", "-h"}, 0, Stream::Stdout, "List the people", "--name <NAME>"},
      {{"show-text", "--help"}, 0, Stream::Stdout, "Usage: zarvo show-text", "<OPAQUE_RESULT_ID>"},
      {{"open", "id", "-h"}, 0, Stream::Stdout, "Usage: zarvo open", "<OPAQUE_RESULT_ID>"},
      {{"access", "--help"}, 0, Stream::Stdout, "Usage: zarvo access", "known-clients"},
      {{"access", "help"}, 0, Stream::Stdout, "Usage: zarvo access", "known-clients"},
      {{"access", "status", "-h"},
       0,
       Stream::Stdout,
       "Usage: zarvo access status",
       "--all-clients"},
      {{"access", "help", "request"}, 0, Stream::Stdout, "Pre-authorize", "[default: last-day]"},
      {{"help", "access", "revoke"},
       0,
       Stream::Stdout,
       "Block a tool's standing access",
       "<CLIENT>"},
      {{"access", "known-clients", "--help"},
       0,
       Stream::Stdout,
       "Usage: zarvo access known-clients",
       "Print help"},
      {{"mcp", "--help"}, 0, Stream::Stdout, "Run as a local MCP server", "Print help"},
      {{"--version"}, 0, Stream::Stdout, "zarvo 0.1.0\n", ""},
      {{"-V"}, 0, Stream::Stdout, "zarvo 0.1.0\n", ""},
      {{"--client", "A", "--format", "toon", "-V"}, 0, Stream::Stdout, "zarvo 0.1.0\n", ""},
  };
  for (const Case& c : cases) expect_case(c);
  // The start check would accept text after the version line, so the exact output is compared
  // here.
  EXPECT_EQ(run_zarvo({"-V"}).standard_output, "zarvo 0.1.0\n");
}

// A missing subcommand prints help on standard error with status 2, unlike an explicit help
// request, which goes to standard output with status 0.
TEST(ZarvoBinary, BareProgramAndBareAccessPrintTheirHelpOnStandardErrorWithStatusTwo) {
  const Case cases[] = {
      {{}, 2, Stream::Stderr, "Usage: zarvo [OPTIONS] <COMMAND>", "Commands:"},
      {{"access"}, 2, Stream::Stderr, "Usage: zarvo access [OPTIONS] <COMMAND>", "revoke"},
      {{"--no-prompt", "access"}, 2, Stream::Stderr, "Usage: zarvo access", "revoke"},
  };
  for (const Case& c : cases) expect_case(c);
}

// --version and -V are accepted only at the top level; after a subcommand they are unexpected
// arguments. Value lists are case sensitive, so "JSON" and "Last-Day" are refused and the possible
// values are listed.
TEST(ZarvoBinary, EveryParseFailureEndsWithStatusTwoAndTheMessageOnStandardError) {
  const Case cases[] = {
      {{"--bogus"}, 2, Stream::Stderr, "error: ", "unexpected argument '--bogus'"},
      {{"frobnicate"}, 2, Stream::Stderr, "error: ", "unrecognized subcommand 'frobnicate'"},
      {{"access", "grant"}, 2, Stream::Stderr, "error: ", "unrecognized subcommand 'grant'"},
      {{"search", "--version"}, 2, Stream::Stderr, "error: ", "unexpected argument '--version'"},
      {{"access", "-V"}, 2, Stream::Stderr, "error: ", "unexpected argument '-V'"},
      {{"mcp", "--version"}, 2, Stream::Stderr, "error: ", "unexpected argument '--version'"},
      {{"search"}, 2, Stream::Stderr, "error: ", "--query <QUERY>"},
      {{"timeline", "--from", "2024-01-01T00:00:00Z"}, 2, Stream::Stderr, "error: ", "--to <TO>"},
      {{"show-text"}, 2, Stream::Stderr, "error: ", "<OPAQUE_RESULT_ID>"},
      {{"show-text", "a", "b"}, 2, Stream::Stderr, "error: ", "unexpected argument 'b'"},
      {{"access", "revoke"}, 2, Stream::Stderr, "error: ", "<CLIENT>"},
      {{"--no-prompt"}, 2, Stream::Stderr, "error: ", "requires a subcommand"},
      {{"access", "--no-prompt"}, 2, Stream::Stderr, "error: ", "requires a subcommand"},
      {{"search", "--query"}, 2, Stream::Stderr, "error: ", "a value is required for '--query"},
      {{"--format", "JSON", "search", "--query", "q"},
       2,
       Stream::Stderr,
       "error: ",
       "[possible values: json, yaml, toon]"},
      {{"access", "request", "--scope", "Last-Day"},
       2,
       Stream::Stderr,
       "error: ",
       "[possible values: last-day, last-7-days, all-retained]"},
      {{"mcp", "extra"}, 2, Stream::Stderr, "error: ", "unexpected argument 'extra'"},
      {{"--no-prompt", "mcp", "--no-prompt"},
       2,
       Stream::Stderr,
       "error: ",
       "cannot be used multiple times"},
      {{"help", "nosuch"}, 2, Stream::Stderr, "error: ", "unrecognized subcommand 'nosuch'"},
  };
  for (const Case& c : cases) expect_case(c);
}

// A limit that parses reaches the data path, which refuses a client without a grant under
// `--no-prompt` with its error envelope (status 10); one that does not parse stops at the parser
// with status 2 and prints no envelope.
struct LimitCase {
  // The exact text given to --limit; accepted says whether the parser should take it.
  std::string limit;
  bool accepted;
};

// gtest finds this PrintTo by argument-dependent lookup and shows the limit in quotes, so " 5" and
// "" can be told apart in failure output.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << "'" << c.limit << "'"; }

class ZarvoBinaryLimits : public ::testing::TestWithParam<LimitCase> {};

// Each limit is tried in three data commands and in both the separate and the "--limit=" forms.
TEST_P(ZarvoBinaryLimits, LimitsAreDecimalDigitsFromZeroToTheLargestUnsigned32BitValue) {
  const LimitCase& c = GetParam();
  // A fresh, empty config directory means no client holds a grant, so an accepted limit has to end
  // at the authorization refusal.
  const zarvo::testing::TempDir config;
  const std::vector<std::string> environment = {"ZARVO_APP_CONFIG_DIR=" + config.path().string()};
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--no-prompt", "speakers", "--limit", c.limit},
        std::vector<std::string>{"--no-prompt", "search", "--query", "q", "--limit=" + c.limit},
        std::vector<std::string>{"--no-prompt", "timeline", "--from", "a", "--to", "b", "--limit",
                                 c.limit}}) {
    const auto output = run_zarvo(arguments, environment);
    if (c.accepted) {
      EXPECT_EQ(output.exit_code, 10) << joined(arguments) << "\n" << output.standard_error;
      EXPECT_THAT(output.standard_output, HasSubstr("\"authorization_required\""))
          << joined(arguments);
      // Makes sure the refusal came from the missing grant and not from a complaint about the
      // limit.
      EXPECT_THAT(output.standard_error, Not(HasSubstr("--limit"))) << joined(arguments);
    } else {
      EXPECT_EQ(output.standard_output, "") << joined(arguments);
      EXPECT_EQ(output.exit_code, 2) << joined(arguments);
      // The message quotes the limit exactly as given, so blanks and empty values appear in it as
      // they were passed.
      EXPECT_THAT(output.standard_error,
                  HasSubstr("invalid value '" + c.limit + "' for '--limit <LIMIT>'"))
          << joined(arguments);
    }
  }
}

// Leading zeros are accepted ("010", "0004294967295"). Signs, blanks, hex, exponents, the empty
// string and 4294967296 (one past the unsigned 32-bit maximum) are refused. Test names use the
// index because limits such as " 5" or "" cannot form names.
INSTANTIATE_TEST_SUITE_P(Each, ZarvoBinaryLimits,
                         ::testing::Values(LimitCase{"0", true}, LimitCase{"4294967295", true},
                                           LimitCase{"010", true}, LimitCase{"0004294967295", true},
                                           LimitCase{"4294967296", false}, LimitCase{"-1", false},
                                           LimitCase{"+5", false}, LimitCase{" 5", false},
                                           LimitCase{"5 ", false}, LimitCase{"", false},
                                           LimitCase{"0x10", false}, LimitCase{"1e3", false}),
                         [](const auto& info) {
                           // The suffix shows the expected outcome in the test name without
                           // relying on the limit text.
                           return std::to_string(info.index) +
                                  (info.param.accepted ? "_accepted" : "_refused");
                         });

// The parser refuses ill-formed bytes in any argument position. When it echoes the value, each bad
// sequence appears as U+FFFD (bytes EF BF BD); for example, "caf\xE9" is reported as "caf"
// followed by one replacement character.
TEST(ZarvoBinary, ArgumentsThatAreNotUtf8AreRefusedWithStatusTwo) {
  const Case cases[] = {
      {{"search", "--query", "caf\xE9"},
       2,
       Stream::Stderr,
       "error: ",
       "invalid value 'caf\xEF\xBF\xBD' for '--query <QUERY>'"},
      {{"--client", "\xFF\xFE", "access", "known-clients"},
       2,
       Stream::Stderr,
       "error: ",
       "for '--client <CLIENT>'"},
      {{"search", "--query", "q", "--format", "json\xC0"},
       2,
       Stream::Stderr,
       "error: ",
       "[possible values: json, yaml, toon]"},
      {{"show-text", "f1.\x80"}, 2, Stream::Stderr, "error: ", "'<OPAQUE_RESULT_ID>'"},
      {{"access", "revoke", "\xED\xA0\x80"}, 2, Stream::Stderr, "error: ", "'<CLIENT>'"},
      {{"\xFF"}, 2, Stream::Stderr, "error: ", "unrecognized subcommand '\xEF\xBF\xBD'"},
  };
  for (const Case& c : cases) expect_case(c);
}

// `--format` with `access` or `mcp`, and a `--client` without a visible character, are refused
// after parsing and before the command runs: the bare message, no envelope, status 2.
TEST(ZarvoBinary, UsageErrorsAfterParsingPrintOnlyTheMessageWithStatusTwo) {
  // These two strings are all of standard error: no "error: " prefix and no usage text follow.
  const std::string format = "--format is only supported for data commands\n";
  const std::string client = "--client must contain a visible client name\n";
  struct UsageCase {
    std::vector<std::string> arguments;
    std::string message;
  };
  const UsageCase cases[] = {
      {{"access", "status", "--format", "yaml"}, format},
      {{"--format", "json", "access", "known-clients"}, format},
      {{"access", "--format=toon", "request"}, format},
      {{"access", "revoke", "X", "--format", "json"}, format},
      {{"mcp", "--format", "toon"}, format},
      {{"--format", "json", "mcp"}, format},
      {{"access", "known-clients", "--client", "   "}, client},
      {{"--client", "---", "mcp"}, client},
      {{"search", "--query", "q", "--client=\xE2\x80\x8B"}, client},
      // The client is resolved before `--format` is looked at.
      {{"--client", " ", "--format", "json", "mcp"}, client},
  };
  // Exact comparison of both streams, unlike expect_case's prefix and substring checks.
  for (const UsageCase& c : cases) {
    const auto output = run_zarvo(c.arguments);
    EXPECT_EQ(output.exit_code, 2) << joined(c.arguments);
    EXPECT_EQ(output.standard_error, c.message) << joined(c.arguments);
    EXPECT_EQ(output.standard_output, "") << joined(c.arguments);
  }
}

// The access and MCP commands reach their paths with the global options in either position: a
// client without a grant has none to show, `--no-prompt` refuses `access request` (status 10), and
// `mcp` whose input ends before the handshake fails with status 20.
TEST(ZarvoBinary, ParsedCommandsReachTheDispatcherWithGlobalsInEitherPosition) {
  // An empty config directory gives client A no grant, which produces the "none" text below.
  const zarvo::testing::TempDir config;
  const std::vector<std::string> environment = {"ZARVO_APP_CONFIG_DIR=" + config.path().string()};
  struct PathCase {
    std::vector<std::string> arguments;
    int status;
    std::string standard_output;
    std::string standard_error;
  };
  // The "(explicit)" marker is expected whether --client comes before or after the subcommand.
  const std::string none =
      "Client: A (explicit)\nCLI Access: none for this client. Run a data command to ask for it.\n";
  const std::string refused = "CLI Access approval is required.\n";
  const std::string closed = "connection closed before the initialize request was answered\n";
  const PathCase cases[] = {
      {{"--client", "A", "access", "status"}, 0, none, ""},
      {{"access", "status", "--client", "A"}, 0, none, ""},
      {{"--no-prompt", "access", "request", "--scope", "last7days"}, 10, "", refused},
      {{"access", "request", "--no-prompt"}, 10, "", refused},
      {{"--no-prompt", "mcp"}, 20, "", closed},
      {{"mcp", "--client", "A"}, 20, "", closed},
  };
  // Both streams are compared exactly, so each path must write only to the stream its case names.
  for (const PathCase& c : cases) {
    const auto output = run_zarvo(c.arguments, environment);
    EXPECT_EQ(output.exit_code, c.status) << joined(c.arguments);
    EXPECT_EQ(output.standard_output, c.standard_output) << joined(c.arguments);
    EXPECT_EQ(output.standard_error, c.standard_error) << joined(c.arguments);
  }
}

// exit_code and signal are optional because a terminated child either exits or is killed. The
// broken-pipe test needs to tell death by a signal apart from status 74.
struct BrokenOutput {
  std::optional<int> exit_code;
  std::optional<int> signal;
  std::string standard_error;
};

// Runs zarvo with `stdout_fd` as its standard output and captures its standard error.
BrokenOutput run_with_standard_output(int stdout_fd, const std::vector<std::string>& arguments) {
  // The error pipe is close-on-exec, so the child keeps only the copy dup2'd onto descriptor 2.
  // The parent closes its write end right after spawning, so read reaches end of file once the
  // child exits.
  int err[2];
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A dup2 file action clears close-on-exec on the target, so the child keeps stdout_fd as its
  // standard output even though the callers opened it close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // storage owns the strings, so the pointers in argv stay valid through posix_spawn. argv[0] is
  // the program path and the list ends with nullptr.
  std::vector<std::string> storage{kZarvo};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, kZarvo, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  BrokenOutput out;
  EXPECT_EQ(spawned, 0);
  char buffer[4096];
  // Reading stops at end of file or on a read error; only the bytes actually read are appended.
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    out.standard_error.append(buffer, n);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // With no options, waitpid reports only a terminated child, so only one of these two branches
  // applies.
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

// With the read end closed before spawning, every write to the pipe fails. The test demands no
// death by signal, so the program must handle the failed write itself and exit with 74 and one
// line naming the error.
TEST(ZarvoBinary, AStandardOutputThatCannotBeWrittenEndsWithStatus74AndOneLine) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);  // nobody will ever read: every write fails with EPIPE
  // The parent keeps pipe_fds[1] open until the child has ended; only the child ever writes to it.
  const BrokenOutput closed = run_with_standard_output(pipe_fds[1], {"--help"});
  ::close(pipe_fds[1]);
  EXPECT_EQ(closed.signal, std::nullopt) << "killed by signal " << closed.signal.value_or(0);
  EXPECT_EQ(closed.exit_code, 74);
  EXPECT_EQ(closed.standard_error, "failed to write standard output: Broken pipe\n");

  // Every write to /dev/full fails with ENOSPC, which checks a second failure cause and its
  // message through the version output.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const BrokenOutput no_space = run_with_standard_output(full, {"--version"});
  ::close(full);
  EXPECT_EQ(no_space.exit_code, 74);
  EXPECT_EQ(no_space.standard_error, "failed to write standard output: No space left on device\n");
}

}  // namespace
}  // namespace zarvo
