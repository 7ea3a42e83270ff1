// Client identity resolution over a made-up environment: the order of the sources, which values
// are passed over, and the one failure.
#include "cli/client_identity_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zarvo {
namespace {

using Source = BrokerClientIdentitySource;

// Builds a fake environment from a map. The transparent comparator std::less<> lets find take the
// string_view name directly. The home lookup is left empty because identity resolution reads only
// variables here.
BrokerEnvironment environment_of(std::map<std::string, std::string, std::less<>> variables) {
  return BrokerEnvironment{
      .variable = [variables =
                       std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      .user_database_home = {},
  };
}

TEST(ResolveIdentity, TakesTheFirstSourceThatGivesAValidLabelInTheFixedOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> client;
    std::map<std::string, std::string, std::less<>> variables;
    std::string label;
    Source source;
  };
  // Source order: --client, then ZARVO_CLI_CLIENT, then agent markers in table order, then
  // AI_AGENT, then the default `zarvo CLI`. A blank or non-UTF-8 ZARVO_CLI_CLIENT counts as unset.
  const Case cases[] = {
      {"--client beats every variable",
       "My Tool",
       {{"ZARVO_CLI_CLIENT", "Env Tool"}, {"CLAUDECODE", "1"}, {"AI_AGENT", "agent"}},
       "My Tool",
       Source::Explicit},
      {"--client is cleaned into its display label",
       "  My\tTool ",
       {},
       "My Tool",
       Source::Explicit},
      {"ZARVO_CLI_CLIENT beats the markers",
       std::nullopt,
       {{"ZARVO_CLI_CLIENT", "Env Tool"}, {"CURSOR_TRACE_ID", "x"}},
       "Env Tool",
       Source::Env},
      {"a blank ZARVO_CLI_CLIENT is passed over",
       std::nullopt,
       {{"ZARVO_CLI_CLIENT", "   "}, {"CLAUDECODE", "1"}},
       "Claude Code",
       Source::Inferred},
      {"a ZARVO_CLI_CLIENT that is not UTF-8 counts as unset",
       std::nullopt,
       {{"ZARVO_CLI_CLIENT", "Tool\xFF"}, {"AI_AGENT", "Agent"}},
       "Agent",
       Source::Env},
      {"the earlier marker row wins",
       std::nullopt,
       {{"CODEX_THREAD_ID", "t"}, {"CURSOR_TRACE_ID", "c"}},
       "Cursor",
       Source::Inferred},
      {"an empty marker value still counts",
       std::nullopt,
       {{"OPENCODE", ""}},
       "OpenCode",
       Source::Inferred},
      {"a marker value that is not UTF-8 still counts",
       std::nullopt,
       {{"PI_CODING_AGENT", "\xFF"}},
       "PI",
       Source::Inferred},
      {"the second Claude marker",
       std::nullopt,
       {{"CLAUDE_CODE", "1"}},
       "Claude Code",
       Source::Inferred},
      {"the last Codex marker",
       std::nullopt,
       {{"CODEX_MANAGED_PACKAGE_ROOT", "/x"}},
       "Codex",
       Source::Inferred},
      {"a marker beats AI_AGENT",
       std::nullopt,
       {{"AI_AGENT", "Agent"}, {"OPENCODE_PID", "7"}},
       "OpenCode",
       Source::Inferred},
      {"AI_AGENT beats the default", std::nullopt, {{"AI_AGENT", "Agent"}}, "Agent", Source::Env},
      {"an empty AI_AGENT gives the default",
       std::nullopt,
       {{"AI_AGENT", ""}},
       "zarvo CLI",
       Source::Defaulted},
      {"no source at all", std::nullopt, {}, "zarvo CLI", Source::Defaulted},
      {"a marker name in other case is not a marker",
       std::nullopt,
       {{"claudecode", "1"}},
       "zarvo CLI",
       Source::Defaulted},
  };
  for (const Case& c : cases) {
    const auto identity = resolve_identity(c.client, environment_of(c.variables));
    ASSERT_TRUE(identity.has_value()) << c.name;
    EXPECT_EQ(identity->label, c.label) << c.name;
    EXPECT_EQ(identity->source, c.source) << c.name;
  }
}

TEST(ResolveIdentity, AnInvisibleClientNameIsAUsageErrorWhateverTheEnvironmentOffers) {
  // Per the test name, none of these values contains a visible character. That makes them a usage
  // error even though ZARVO_CLI_CLIENT offers a valid label, because an explicit --client never
  // falls through to the environment.
  for (const std::string client : {"", "   ", "---", "_ -", "\xE2\x80\x8B"}) {
    const auto identity =
        resolve_identity(client, environment_of({{"ZARVO_CLI_CLIENT", "Env Tool"}}));
    ASSERT_FALSE(identity.has_value()) << "[" << client << "]";
    EXPECT_EQ(identity.error().message, "--client must contain a visible client name");
    EXPECT_EQ(identity.error().code, CliErrorCode::Usage);
    EXPECT_EQ(identity.error().exit_status, 2);
    EXPECT_FALSE(identity.error().retryable);
  }
}

TEST(ResolveIdentity, KnownAgentLabelsAreListedOnceInTableOrder) {
  const std::vector<std::string_view> expected = {"Claude Code", "Cursor", "Codex", "OpenCode",
                                                  "PI"};
  EXPECT_EQ(inferred_agent_labels(), expected);
  // Eleven markers map to the five labels above, so several markers share a label, such as the two
  // Claude markers.
  EXPECT_EQ(agent_markers().size(), 11u);
}

}  // namespace
}  // namespace zarvo
