// The access subcommands in process against real grants files written by the desktop-app double
// and its CLI Access socket: every line they print, which grants they list, what `request` asks
// and shows, how `revoke` decides between its three lines, and that a failure prints nothing.
#include "cli/access_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/approval_waits.h"
#include "fixtures/cli_access_double.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using testing::AppGrant;
using testing::approved_line;
using testing::CliAccessDouble;
using testing::DesktopAppDouble;
using testing::ScriptedAnswer;
using testing::ShortTempDir;
using testing::verdict_line;
using Action = ScriptedAnswer::Action;
using Json = nlohmann::ordered_json;

// 2026-03-10T12:00:00Z
const auto kNow = std::chrono::system_clock::time_point(1'773'144'000s);
// kNowMs is kNow in milliseconds, the unit the grants file stores, and kDayMs is one day in that
// unit. So kNowMs - 31 * kDayMs is a last use 31 days before the fixed clock.
constexpr std::uint64_t kNowMs = 1'773'144'000'000;
constexpr std::uint64_t kDayMs = 86'400'000;

// Every successful block line ends with this text, whether the block is new or was already in
// place.
constexpr std::string_view kReEnable = "Re-enable it in Zarvo under Settings -> Data -> Access.";

// Builds one stored grant with source "explicit" and a creation time of kNowMs. days is the stored
// day count, where std::nullopt means none, and last_used defaults to the fixed clock.
AppGrant grant(std::string id, std::string label, std::string normalized,
               std::optional<std::uint32_t> days, std::uint64_t last_used = kNowMs,
               bool blocked = false) {
  // A blocked grant gets kNowMs as its blocked time and an unblocked one gets none, so the file
  // matches what the command itself writes under the same clock.
  return AppGrant{std::move(id),
                  std::move(label),
                  std::move(normalized),
                  "explicit",
                  kNowMs,
                  last_used,
                  days,
                  blocked,
                  blocked ? std::optional<std::uint64_t>(kNowMs) : std::nullopt};
}

// Holds what one command run returned together with all it wrote to its stream. A test can then
// check both that a failure printed nothing and that a success printed exact lines.
struct Outcome {
  CliResult<void> result;
  std::string printed;
};

// Each run is built from the current field values when services() is called. A test therefore sets
// config_dir_known, server or grants before calling run.
struct Harness {
  ShortTempDir dir;
  DesktopAppDouble app{dir.path() / "config"};
  // This stays empty when a test has no answers to script, and received() then reports nothing.
  std::optional<CliAccessDouble> server;
  // When false, ZARVO_APP_CONFIG_DIR is hidden from the broker, which then fails to resolve the
  // app's configuration directory.
  bool config_dir_known = true;
  // Counts launch_app calls. The request tests expect zero because the double answers the first
  // send.
  int launches = 0;

  DataRequestServices services() {
    DataRequestServices services;
    const std::string config = app.config_dir().string();
    // The value is copied into the lambda, so changing the harness afterwards cannot alter
    // services already built.
    const bool known = config_dir_known;
    services.broker.environment.variable =
        [config, known](std::string_view name) -> std::optional<std::string> {
      if (known && name == "ZARVO_APP_CONFIG_DIR") return config;
      return std::nullopt;
    };
    // There is no user database home, so the config directory variable is the only way the broker
    // finds the app.
    services.broker.environment.user_database_home = [] { return std::optional<std::string>(); };
    // A fixed clock makes printed times and stored blocked times equal kNow and kNowMs.
    services.broker.clock = [] { return kNow; };
    // Every answer here comes at once, so no wait may end before it on a loaded machine.
    services.cli_access.timings = testing::approval_waits({});
    // Records the launch instead of starting anything.
    services.cli_access.launch_app = [this](std::string_view) { ++launches; };
    // Notices are dropped; these tests check only the printed output.
    services.cli_access.write_notice = [](std::string_view) {};
    return services;
  }

  // Runs the command to completion and captures its output. The identity defaults to "Coding
  // Agent" with an explicit source.
  Outcome run(AccessCommand command, bool no_prompt = false,
              BrokerClientIdentity identity = *BrokerClientIdentity::create(
                  "Coding Agent", BrokerClientIdentitySource::Explicit)) {
    std::ostringstream out;
    auto result = testing::run_async(run_access_command_with(
        std::move(command), std::move(identity), no_prompt, services(), out));
    return Outcome{std::move(result), out.str()};
  }

  // Each line the double received is parsed as JSON, so tests compare fields rather than spacing.
  std::vector<Json> received() const {
    std::vector<Json> lines;
    if (server) {
      for (const auto& line : server->received()) lines.push_back(Json::parse(line));
    }
    return lines;
  }
};

TEST(AccessStatus, ListsTheChosenGrantsInFileOrderOrSaysThereAreNone) {
  const std::vector<AppGrant> grants = {
      grant("g1", "Coding Agent", "coding agent", 3, kNowMs + 250),
      grant("g2", "Cursor", "cursor", 30),
      grant("g3", "coding-agent", "coding agent", 0, kNowMs - kDayMs, true),
      grant("g4", "Coding Agent", "coding agent", std::nullopt, kNowMs - 31 * kDayMs),
      grant("g5", "CODING AGENT", "CODING AGENT", 7),
      grant("g6", "Old", "old", 1, kNowMs - 40 * kDayMs, true),
      grant("g7", "Week", "week", 8),
      grant("g8", "Day", "day", 1),
  };
  // Only grants stored under the normalized name "coding agent" belong to this client: g1 and g3.
  // g5 keeps its stored "CODING AGENT" and does not match. g4 is expected neither here nor in the
  // full list.
  const std::string own =
      "- Coding Agent: active, last-7-days (last used 2026-03-10T12:00:00.25Z)\n"
      "- coding-agent: blocked, last-day (last used 2026-03-09T12:00:00Z)\n";
  // Day counts print as scopes: 0 and 1 as last-day, 3 and 7 as last-7-days, 8 and 30 as
  // all-retained. A last use 250 ms past kNow prints with .25 seconds, and a whole second prints
  // with no fraction.
  const std::string all =
      "- Coding Agent: active, last-7-days (last used 2026-03-10T12:00:00.25Z)\n"
      "- Cursor: active, all-retained (last used 2026-03-10T12:00:00Z)\n"
      "- coding-agent: blocked, last-day (last used 2026-03-09T12:00:00Z)\n"
      "- CODING AGENT: active, last-7-days (last used 2026-03-10T12:00:00Z)\n"
      "- Old: blocked, last-day (last used 2026-01-29T12:00:00Z)\n"
      "- Week: active, all-retained (last used 2026-03-10T12:00:00Z)\n"
      "- Day: active, last-day (last used 2026-03-10T12:00:00Z)\n";
  struct Case {
    std::string label;
    bool with_grants;
    bool all_clients;
    std::string printed;
  };
  const std::string client = "Client: Coding Agent (explicit)\n";
  // Without a grants file, the line differs only in whether every client was asked for.
  const Case cases[] = {
      {"no file", false, false,
       client + "CLI Access: none for this client. Run a data command to ask for it.\n"},
      {"no file, every client", false, true,
       client + "CLI Access: none. Run a data command to ask for it.\n"},
      {"the client's grants, the dead one dropped", true, false, client + own},
      {"every client's grants", true, true, client + all},
  };
  for (const Case& c : cases) {
    // Each case gets a new harness so no grants file carries over.
    Harness h;
    if (c.with_grants) h.app.write_grants(grants);
    const auto outcome = h.run(AccessStatus{c.all_clients});
    ASSERT_TRUE(outcome.result) << c.label << ": " << outcome.result.error().message;
    EXPECT_EQ(outcome.printed, c.printed) << c.label;
  }
}

TEST(AccessStatus, NamesTheIdentitySourceAfterTheLabel) {
  Harness h;
  const auto outcome =
      h.run(AccessStatus{}, false,
            *BrokerClientIdentity::create("Cursor", BrokerClientIdentitySource::Inferred));
  ASSERT_TRUE(outcome.result);
  // The first printed line gives the label and then the identity source in lower case.
  EXPECT_EQ(outcome.printed.substr(0, outcome.printed.find('\n')), "Client: Cursor (inferred)");
}

TEST(AccessRequest, AsksForTheLastDayAtLeastAndTheChosenScopeAndShowsTheApproval) {
  struct Case {
    AccessScope scope;
    std::string preferred;
    std::string answer;
    std::string printed;
  };
  // The request always sends lastDay as minimum and the chosen scope as preferred. The printed
  // scope comes from the app's grant, whatever was asked for, and even an unknown name like
  // "fortnight" is printed as it is. A verdict with no grant prints a bare approval.
  const Case cases[] = {
      {AccessScope::AllRetained, "allRetained", approved_line("g", "Coding Agent", "lastDay"),
       "CLI Access approved: Coding Agent can read last-day until you block it in Settings.\n"},
      {AccessScope::Last7Days, "last7Days", approved_line("g", "Agent X", "last7Days"),
       "CLI Access approved: Agent X can read last-7-days until you block it in Settings.\n"},
      {AccessScope::LastDay, "lastDay", approved_line("g", "Coding Agent", "allRetained"),
       "CLI Access approved: Coding Agent can read all-retained until you block it in Settings.\n"},
      {AccessScope::LastDay, "lastDay", approved_line("g", "Coding Agent", "fortnight"),
       "CLI Access approved: Coding Agent can read fortnight until you block it in Settings.\n"},
      {AccessScope::Last7Days, "last7Days", verdict_line("approved"), "CLI Access approved.\n"},
  };
  for (const Case& c : cases) {
    Harness h;
    // One answer, given at once, so the request never launches the app.
    h.server.emplace(h.app, std::vector<ScriptedAnswer>{{Action::Answer, c.answer}});
    const auto outcome = h.run(AccessRequest{c.scope});
    ASSERT_TRUE(outcome.result) << c.preferred << ": " << outcome.result.error().message;
    EXPECT_EQ(outcome.printed, c.printed);
    const auto received = h.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["command"], "access request");
    // dump keeps insertion order because Json is ordered_json, so the key order is checked too.
    EXPECT_EQ(received[0]["client"].dump(), R"({"label":"Coding Agent","source":"explicit"})");
    EXPECT_EQ(received[0]["scope"].dump(),
              R"({"minimum":"lastDay","preferred":")" + c.preferred + R"("})");
    EXPECT_EQ(h.launches, 0);
  }
}

TEST(AccessRequest, RefusalsAndNoPromptPrintNothingAndReturnTheirError) {
  struct Case {
    std::string label;
    std::optional<std::string> answer;  // nothing: --no-prompt
    CliErrorCode code;
    int status;
  };
  // Each refusal maps to its own code and exit status. The no-prompt case reuses status 10 with a
  // different code.
  const Case cases[] = {
      {"denied", verdict_line("denied"), CliErrorCode::AuthorizationDenied, 10},
      {"blocked", verdict_line("blocked"), CliErrorCode::AccessBlocked, 15},
      {"closed", verdict_line("denied", "closed"), CliErrorCode::AuthorizationWindowClosed, 14},
      {"no prompt", std::nullopt, CliErrorCode::AuthorizationRequired, 10},
  };
  for (const Case& c : cases) {
    Harness h;
    // A standing grant changes nothing: the request never looks at the grants.
    h.app.write_grants({grant("g1", "Coding Agent", "coding agent", std::nullopt)});
    // With no answer expected the script is empty, but the double still runs and would record any
    // send.
    std::vector<ScriptedAnswer> script;
    if (c.answer) script.push_back({Action::Answer, *c.answer});
    h.server.emplace(h.app, script);
    // no_prompt is true only for the case without an answer.
    const auto outcome = h.run(AccessRequest{AccessScope::Last7Days}, !c.answer.has_value());
    ASSERT_FALSE(outcome.result) << c.label;
    EXPECT_EQ(outcome.result.error().code, c.code) << c.label;
    EXPECT_EQ(outcome.result.error().exit_status, c.status) << c.label;
    EXPECT_EQ(outcome.printed, "") << c.label;
    // With --no-prompt no line reaches the double.
    EXPECT_EQ(h.received().size(), c.answer ? 1u : 0u) << c.label;
  }
  Harness h;
  // A default request with --no-prompt fails with the fixed approval-required message.
  const auto refused = h.run(AccessRequest{}, true);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().message, "CLI Access approval is required.");
}

TEST(AccessKnownClients, ListsTheRecognisedAgentsWhateverTheIdentity) {
  Harness h;
  // The default CLI identity with --no-prompt still prints the whole list.
  const auto outcome = h.run(AccessKnownClients{}, true, BrokerClientIdentity::default_cli());
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.printed,
            "Auto-detected clients:\n- Claude Code\n- Cursor\n- Codex\n- OpenCode\n- PI\n"
            "Use --client <name> or ZARVO_CLI_CLIENT for unlisted clients.\n");
}

TEST(AccessRevoke, BlocksThenReportsAlreadyBlockedAndNamesTheClientAsTyped) {
  Harness h;
  // The steps share one harness, so each step sees the file as the previous step left it.
  h.app.write_grants(
      {grant("g1", "Coding Agent", "coding agent", 7), grant("g2", "Cursor", "cursor", 7)});
  struct Step {
    std::string client;
    std::string printed;
  };
  const Step steps[] = {
      {"coding-AGENT", "Blocked coding-AGENT. " + std::string(kReEnable) + "\n"},
      {"Coding_Agent", "Coding_Agent is already blocked. " + std::string(kReEnable) + "\n"},
      {"Claude Code", "Claude Code has no access to block.\n"},
      {"Cursor", "Blocked Cursor. " + std::string(kReEnable) + "\n"},
  };
  for (const Step& step : steps) {
    const auto outcome = h.run(AccessRevoke{step.client});
    ASSERT_TRUE(outcome.result) << step.client << ": " << outcome.result.error().message;
    EXPECT_EQ(outcome.printed, step.printed) << step.client;
  }
  // After all steps both grants are blocked, with the fixed clock's time as their blocked time.
  const Json stored_file = h.app.read_grants();
  for (const auto& stored : stored_file["grants"]) {
    EXPECT_TRUE(stored["blocked"].get<bool>()) << stored.dump();
    EXPECT_EQ(stored["blockedAtUnixMs"], kNowMs) << stored.dump();
  }
}

TEST(AccessRevoke, ANameWithoutVisibleCharactersHasNoAccessAndWritesNoFile) {
  Harness h;
  // Neither name has visible characters, so neither matches a grant, and the revoke must not
  // create the grants file.
  for (const std::string client : {"   ", "\xE2\x80\x8B"}) {
    const auto outcome = h.run(AccessRevoke{client});
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(outcome.printed, client + " has no access to block.\n");
    EXPECT_FALSE(std::filesystem::exists(h.app.grants_path()));
  }
}

TEST(AccessCommands, FailuresOfTheBrokerPrintNothingAndFailWithItsMessage) {
  // One of each access command; every one fails on the broker before printing anything.
  const AccessCommand every[] = {AccessStatus{}, AccessRequest{}, AccessKnownClients{},
                                 AccessRevoke{"Cursor"}};
  for (const auto& command : every) {
    Harness h;
    h.config_dir_known = false;
    const auto outcome = h.run(command);
    ASSERT_FALSE(outcome.result) << command.index();
    // A broker failure keeps the broker's message and exits with status 20.
    EXPECT_EQ(outcome.result.error(), broker_error("failed to resolve Zarvo app config dir"));
    EXPECT_EQ(outcome.result.error().exit_status, 20);
    EXPECT_EQ(outcome.printed, "");
  }
  // Of these commands, status for every client and revoke are run against a grants file that
  // cannot be parsed.
  for (const AccessCommand& command :
       {AccessCommand{AccessStatus{true}}, AccessCommand{AccessRevoke{"Cursor"}}}) {
    Harness h;
    std::filesystem::create_directories(h.app.config_dir());
    // The array is cut off, so parsing the file fails.
    testing::write_file(h.app.grants_path(), "{\"grants\": [");
    const auto outcome = h.run(command);
    ASSERT_FALSE(outcome.result) << command.index();
    EXPECT_EQ(outcome.result.error().code, CliErrorCode::BrokerOperationFailed);
    EXPECT_EQ(outcome.printed, "");
  }
}

}  // namespace
}  // namespace zarvo
