// The dispatcher against stand-in paths: which path each command reaches, with which values, and
// the `--format` refusal for `access` and `mcp` before their path is entered.
#include "cli/run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/async_test.h"

namespace zarvo {
namespace {

using boost::asio::awaitable;

// One path call flattened into a single shape, so that every case compares the same members. A
// path fills only what it receives: an `mcp` call leaves `data`, `command_name`, `access` and
// `format` empty, and an `access` call leaves `format` and `command_name` empty.
struct Call {
  std::string path;  // "data", "access" or "mcp"
  std::optional<DataCommand> data;
  std::string command_name;
  std::optional<AccessCommand> access;
  std::optional<OutputFormat> format;
  bool flag = false;  // no_prompt for data and access, allow_prompt for mcp
  std::string client;
};

// Paths that record their call and answer with `answer`.
CommandPaths recording_paths(std::vector<Call>& calls, CliResult<void> answer = {}) {
  // The lambdas hold `calls` by reference and `answer` by value. The vector must outlive every
  // call of the returned paths, which is why each test keeps it on its own stack across
  // `run_async`.
  return CommandPaths{
      .data = [&calls, answer](DataCommand command, std::string name, BrokerClientIdentity identity,
                               std::optional<OutputFormat> format,
                               bool no_prompt) -> awaitable<CliResult<void>> {
        // `client` keeps only the identity's label, which is enough to check that `run` passed the
        // caller's identity through.
        calls.push_back(Call{.path = "data",
                             .data = std::move(command),
                             .command_name = std::move(name),
                             .format = format,
                             .flag = no_prompt,
                             .client = identity.label});
        // Every path answers with the same preset result, which lets a test inject a path failure
        // and check that it comes back unchanged.
        co_return answer;
      },
      .access = [&calls, answer](AccessCommand command, BrokerClientIdentity identity,
                                 bool no_prompt) -> awaitable<CliResult<void>> {
        calls.push_back(Call{.path = "access",
                             .access = std::move(command),
                             .flag = no_prompt,
                             .client = identity.label});
        co_return answer;
      },
      .mcp = [&calls, answer](BrokerClientIdentity identity,
                              bool allow_prompt) -> awaitable<CliResult<void>> {
        calls.push_back(Call{.path = "mcp", .flag = allow_prompt, .client = identity.label});
        co_return answer;
      },
  };
}

// `.value()` takes the created identity and expects creation to succeed. The test checks the label
// "Agent" on every recorded call.
BrokerClientIdentity agent() {
  return BrokerClientIdentity::create("Agent", BrokerClientIdentitySource::Explicit).value();
}

TEST(Run, HandsEachCommandToItsPathWithItsValuesUnchanged) {
  // These values would show any normalising: a padded query, a zero limit and an empty cursor must
  // all reach the path as given.
  const SearchArgs search{.query = " q ", .from = "yesterday", .limit = 0, .cursor = ""};
  struct Case {
    Cli cli;
    std::string path;
    std::string command_name;
    std::optional<OutputFormat> format;
    bool flag;
  };
  // The `access` and `mcp` rows expect an empty `command_name` and no format, because their
  // recording lambdas never set them.
  const Case cases[] = {
      {Cli{.format = OutputFormat::Yaml, .no_prompt = true, .command = search}, "data", "search",
       OutputFormat::Yaml, true},
      {Cli{.command = TimelineArgs{.from = "a", .to = "b"}}, "data", "timeline", std::nullopt,
       false},
      {Cli{.format = OutputFormat::Toon, .command = SpeakersArgs{.limit = 3}}, "data", "speakers",
       OutputFormat::Toon, false},
      {Cli{.command = ShowTextArgs{"f1.x"}}, "data", "show-text", std::nullopt, false},
      {Cli{.no_prompt = true, .command = OpenArgs{"a2.y"}}, "data", "open", std::nullopt, true},
      {Cli{.no_prompt = true, .command = AccessCommand{AccessStatus{.all_clients = true}}},
       "access", "", std::nullopt, true},
      {Cli{.command = AccessCommand{AccessRevoke{"Tool"}}}, "access", "", std::nullopt, false},
      // `--no-prompt` turns prompting off for the MCP server.
      {Cli{.command = McpArgs{}}, "mcp", "", std::nullopt, true},
      {Cli{.no_prompt = true, .command = McpArgs{}}, "mcp", "", std::nullopt, false},
  };
  // A fresh `calls` vector for each case means a size of one proves that exactly one path was
  // entered.
  for (const Case& c : cases) {
    std::vector<Call> calls;
    const auto outcome = testing::run_async(run(c.cli, agent(), recording_paths(calls)));
    EXPECT_TRUE(outcome.has_value());
    ASSERT_EQ(calls.size(), 1u);
    const Call& call = calls.front();
    EXPECT_EQ(call.path, c.path);
    EXPECT_EQ(call.command_name, c.command_name);
    EXPECT_EQ(call.format, c.format);
    EXPECT_EQ(call.flag, c.flag) << call.path << " " << call.command_name;
    EXPECT_EQ(call.client, "Agent");
    if (c.path == "data") {
      ASSERT_TRUE(call.data.has_value());
      // The recorded `DataCommand` alternative is turned back into a `CommandKind` by visiting it,
      // so that it can be compared with the command the `Cli` held.
      EXPECT_EQ(CommandKind(std::visit([](auto a) { return CommandKind(a); }, *call.data)),
                c.cli.command);
    }
    if (c.path == "access") EXPECT_EQ(CommandKind(*call.access), c.cli.command);
  }
}

// Two non-data commands times three formats gives six runs. Each must fail with the usage error
// and leave `calls` empty, which shows the refusal comes before any path is entered.
TEST(Run, FormatWithAccessOrMcpIsAUsageErrorAndTheirPathNeverRuns) {
  for (const CommandKind& command :
       {CommandKind(AccessCommand{AccessKnownClients{}}), CommandKind(McpArgs{})}) {
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Yaml, OutputFormat::Toon}) {
      std::vector<Call> calls;
      const auto outcome = testing::run_async(
          run(Cli{.format = format, .command = command}, agent(), recording_paths(calls)));
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), usage_error("--format is only supported for data commands"));
      EXPECT_TRUE(calls.empty());
    }
  }
}

// An `AuthorizationDenied` error is injected as the path's answer, and `run` must return an error
// equal to it.
TEST(Run, APathsFailureComesBackUnchanged) {
  std::vector<Call> calls;
  const CliError denied = CliError::with_fixed_message(CliErrorCode::AuthorizationDenied);
  const auto outcome = testing::run_async(
      run(Cli{.command = SearchArgs{.query = "q"}}, agent(), recording_paths(calls, denied)));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), denied);
}

}  // namespace
}  // namespace zarvo
