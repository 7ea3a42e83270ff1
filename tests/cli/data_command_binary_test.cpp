// The built `zarvo` program against the socket double and a small encrypted capture index, as
// callers run it: one child process per command, with its environment given explicitly. The
// table crosses the desktop app's scripted answers with the first outcome of the request (no
// grant, a clamped answer, a window outside the grant) and `--no-prompt`, and checks the exit
// status, the envelope, standard error, what the double received and the data printed after an
// approval. The program runs as a build whose approval waits the test sets (approval_waits.h), so
// that an early answer is early and a late one comes after the notice on a loaded machine too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/approval_waits.h"
#include "cli/authorization_exchange.h"
#include "cli/program_runs.h"
#include "fixtures/cli_access_double.h"
#include "support/test_names.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using testing::agent_grant;
using testing::AppConfig;
using testing::approved_line;
using testing::capture_sample;
using testing::ChildRun;
using testing::keys;
using testing::rfc3339;
using testing::run_zarvo;
using testing::ScriptedAnswer;
using testing::verdict_line;
using Action = ScriptedAnswer::Action;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

enum class First { NoGrant, Clamped, Outside };

// The command of each first outcome, the scopes its approval asks for, and the list it prints.
struct Scenario {
  std::vector<std::string> arguments;
  std::string command;
  std::string minimum;
  std::string preferred;
  std::string list;
};

Scenario scenario(First first) {
  const auto now = capture_sample().made_at();
  switch (first) {
    case First::NoGrant:
      return {{"search", "--query", "marzipan"}, "search", "lastDay", "lastDay", "results"};
    case First::Clamped:
      return {{"search", "--query", "marzipan", "--from", rfc3339(now - 120h)},
              "search",
              "last7Days",
              "last7Days",
              "results"};
    case First::Outside:
      return {{"timeline", "--from", rfc3339(now - 120h), "--to", rfc3339(now - 72h)},
              "timeline",
              "last7Days",
              "last7Days",
              "intervals"};
  }
  return {};
}

// The approval as the app gives it: the grant stored first, then the answer. A client without a
// grant is given all retained history; a narrower grant is widened to the last seven days.
ScriptedAnswer approval(First first, std::chrono::milliseconds delay = 0ms,
                        bool after_notice = false) {
  const bool all = first == First::NoGrant;
  ScriptedAnswer answer{Action::Answer,
                        approved_line("g-agent", "Agent", all ? "allRetained" : "last7Days")};
  answer.delay = delay;
  answer.after_notice = after_notice;
  answer.grant = agent_grant(all ? std::nullopt : std::optional<std::uint32_t>(7));
  return answer;
}

ScriptedAnswer line(std::string text) { return {Action::Answer, std::move(text)}; }

struct Case {
  std::string label;
  First first;
  bool no_prompt;
  std::vector<ScriptedAnswer> script;
  int status;
  std::string code;  // the error envelope's code; empty for data
  std::size_t exchanges;
  bool notice = false;  // one for every answer that comes after it, or never
  std::optional<std::size_t> items = std::nullopt;  // of the printed data's list
  bool clamped = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// Each row starts the program once, as an entry of its own.
std::vector<Case> scripted_cases() {
  const ScriptedAnswer closes{Action::CloseWithoutAnswer};
  const ScriptedAnswer silent{Action::NoAnswer};
  const std::string head = R"({"schemaVersion":1,"requestId":"{requestId}",)";
  const ScriptedAnswer duplicated = line(head + R"("decision":"denied","decision":"approved"})");
  const ScriptedAnswer grant_missing_key =
      line(head + R"("decision":"approved","grant":{"id":"g","clientLabel":"Agent",)"
                  R"("scope":"allRetained"}})");
  const ScriptedAnswer wrong_type = line(R"({"schemaVersion":"1","requestId":"{requestId}",)"
                                         R"("decision":"approved"})");
  const ScriptedAnswer empty_line = line("");
  const ScriptedAnswer wrong_id = line(R"({"schemaVersion":1,"requestId":"0-0",)"
                                       R"("decision":"approved"})");
  const ScriptedAnswer empty_id = line(R"({"schemaVersion":1,"requestId":"",)"
                                       R"("decision":"approved"})");
  ScriptedAnswer extra_keys = approval(First::NoGrant);
  extra_keys.line.insert(1, R"("shownForMs":1200,"note":{"x":[1,null]},)");
  ScriptedAnswer late_close{Action::CloseWithoutAnswer};
  late_close.after_notice = true;
  ScriptedAnswer narrower = line(approved_line("g-agent", "Agent", "lastDay"));
  narrower.grant = agent_grant(1);
  using F = First;
  return {
      {"no grant: approved", F::NoGrant, false, {approval(F::NoGrant)}, 0, "", 1, false, 3},
      {"no grant: approved after the notice",
       F::NoGrant,
       false,
       {approval(F::NoGrant, 0ms, true)},
       0,
       "",
       1,
       true,
       3},
      {"no grant: approved after 0.1 s",
       F::NoGrant,
       false,
       {approval(F::NoGrant, 100ms)},
       0,
       "",
       1,
       false,
       3},
      {"no grant: no prompt",
       F::NoGrant,
       true,
       {approval(F::NoGrant)},
       10,
       "authorization_required",
       0},
      {"no grant: denied",
       F::NoGrant,
       false,
       {line(verdict_line("denied"))},
       10,
       "authorization_denied",
       1},
      {"no grant: closed",
       F::NoGrant,
       false,
       {line(verdict_line("denied", "closed"))},
       14,
       "authorization_window_closed",
       1},
      {"no grant: blocked",
       F::NoGrant,
       false,
       {line(verdict_line("blocked"))},
       15,
       "access_blocked",
       1},
      {"no grant: busy",
       F::NoGrant,
       false,
       {line(verdict_line("pending", "busy"))},
       16,
       "authorization_busy",
       1},
      {"no grant: onboarding",
       F::NoGrant,
       false,
       {line(verdict_line("pending", "onboardingRequired"))},
       17,
       "onboarding_required",
       1},
      {"no grant: invalid request",
       F::NoGrant,
       false,
       {line(verdict_line("pending", "invalidRequest"))},
       18,
       "authorization_invalid_request",
       1},
      {"no grant: unsupported version",
       F::NoGrant,
       false,
       {line(verdict_line("pending", "unsupportedVersion"))},
       19,
       "authorization_unsupported_version",
       1},
      {"no grant: unrecognised, then approved",
       F::NoGrant,
       false,
       {line(verdict_line("pending", "later")), approval(F::NoGrant)},
       0,
       "",
       2,
       false,
       3},
      {"no grant: closed without answer twice",
       F::NoGrant,
       false,
       {closes, closes},
       12,
       "app_unavailable",
       2},
      {"no grant: late close, then approved after the notice",
       F::NoGrant,
       false,
       {late_close, approval(F::NoGrant, 0ms, true)},
       0,
       "",
       2,
       true,
       3},
      {"no grant: another request id twice",
       F::NoGrant,
       false,
       {wrong_id, wrong_id},
       12,
       "app_unavailable",
       2},
      {"no grant: approved with an empty id twice",
       F::NoGrant,
       false,
       {empty_id, empty_id},
       12,
       "app_unavailable",
       2},
      {"no grant: approved with extra keys", F::NoGrant, false, {extra_keys}, 0, "", 1, false, 3},
      {"no grant: a duplicated key twice",
       F::NoGrant,
       false,
       {duplicated, duplicated},
       12,
       "app_unavailable",
       2},
      {"no grant: a grant missing a key twice",
       F::NoGrant,
       false,
       {grant_missing_key, grant_missing_key},
       12,
       "app_unavailable",
       2},
      {"no grant: a wrong type twice",
       F::NoGrant,
       false,
       {wrong_type, wrong_type},
       12,
       "app_unavailable",
       2},
      {"no grant: an empty line twice",
       F::NoGrant,
       false,
       {empty_line, empty_line},
       12,
       "app_unavailable",
       2},
      {"no grant: no answer", F::NoGrant, false, {silent}, 11, "authorization_timeout", 1, true},
      {"clamped: approved", F::Clamped, false, {approval(F::Clamped)}, 0, "", 1, false, 3},
      {"clamped: no prompt", F::Clamped, true, {approval(F::Clamped)}, 0, "", 0, false, 2, true},
      {"clamped: no answer", F::Clamped, false, {silent}, 0, "", 1, true, 2, true},
      {"clamped: closed",
       F::Clamped,
       false,
       {line(verdict_line("denied", "closed"))},
       0,
       "",
       1,
       false,
       2,
       true},
      {"clamped: busy",
       F::Clamped,
       false,
       {line(verdict_line("pending", "busy"))},
       0,
       "",
       1,
       false,
       2,
       true},
      {"clamped: unavailable", F::Clamped, false, {closes, empty_line}, 0, "", 2, false, 2, true},
      {"clamped: denied",
       F::Clamped,
       false,
       {line(verdict_line("denied"))},
       10,
       "authorization_denied",
       1},
      {"clamped: blocked",
       F::Clamped,
       false,
       {line(verdict_line("denied", "blocked"))},
       15,
       "access_blocked",
       1},
      {"clamped: granted only the last day",
       F::Clamped,
       false,
       {narrower},
       22,
       "scope_not_granted",
       1},
      {"outside: approved", F::Outside, false, {approval(F::Outside)}, 0, "", 1, false, 1},
      {"outside: no prompt",
       F::Outside,
       true,
       {approval(F::Outside)},
       13,
       "outside_grant_scope",
       0},
      {"outside: denied",
       F::Outside,
       false,
       {line(verdict_line("denied"))},
       10,
       "authorization_denied",
       1},
      {"outside: approved but the grant stays narrow",
       F::Outside,
       false,
       {line(approved_line("g-agent", "Agent", "last7Days"))},
       13,
       "outside_grant_scope",
       1},
      {"outside: no answer", F::Outside, false, {silent}, 11, "authorization_timeout", 1, true},
  };
}

class DataCommandBinaryScripts : public ::testing::TestWithParam<Case> {};

TEST_P(DataCommandBinaryScripts, ScriptedAnswersByFirstOutcomeAndPrompting) {
  const Case& c = GetParam();
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  AppConfig app;
  if (c.first != First::NoGrant) app.files.write_grants({agent_grant(1)});
  app.socket.emplace(app.files, c.script);
  const Scenario s = scenario(c.first);
  auto arguments = s.arguments;
  if (c.no_prompt) arguments.push_back("--no-prompt");
  const ChildRun done = run_zarvo(app, arguments, testing::kTestWaitsProgram,
                                  testing::approval_waits_environment(c.script, *app.socket));

  EXPECT_EQ(done.status, c.status) << done.err;
  ASSERT_TRUE(done.envelope.is_object()) << done.out;
  EXPECT_EQ(done.envelope["command"], s.command);
  std::string expected_err;
  for (const ScriptedAnswer& answer : c.script) {
    if (c.notice && (answer.after_notice || answer.action == Action::NoAnswer)) {
      expected_err += kApprovalNotice;
    }
  }
  if (c.code.empty()) {
    ASSERT_TRUE(done.envelope.contains("data")) << done.out;
    const Json& data = done.envelope["data"];
    EXPECT_EQ(data[s.list].size(), *c.items) << done.out;
    EXPECT_EQ(data["scopeClamped"], c.clamped);
    EXPECT_EQ(data.contains("requiredScope"), c.clamped);
    if (c.clamped) EXPECT_EQ(data["requiredScope"], "last7Days");
  } else {
    ASSERT_TRUE(done.envelope.contains("error")) << done.out;
    EXPECT_EQ(done.envelope["error"]["code"], c.code);
    expected_err += done.envelope["error"]["message"].get<std::string>() + "\n";
  }
  EXPECT_EQ(done.err, expected_err);

  const auto received = app.socket->received();
  ASSERT_EQ(received.size(), c.exchanges);
  for (const std::string& request_line : received) {
    EXPECT_EQ(request_line, received.front());  // a resend repeats requestId and createdAt
    const Json request = Json::parse(request_line);
    EXPECT_EQ(keys(request), (std::vector<std::string>{"schemaVersion", "requestId", "client",
                                                       "command", "scope", "createdAt"}));
    EXPECT_TRUE(std::regex_match(request["requestId"].get<std::string>(), uuid));
    EXPECT_EQ(request["client"].dump(), R"({"label":"Agent","source":"explicit"})");
    EXPECT_EQ(request["command"], s.command);
    EXPECT_EQ(request["scope"], (Json{{"minimum", s.minimum}, {"preferred", s.preferred}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, DataCommandBinaryScripts, ::testing::ValuesIn(scripted_cases()),
                         [](const auto& info) { return testing::test_name(info.param.label); });

// The three global options reach the data path in either position, and an early usage error
// stops the command before any broker request: nothing is asked, nothing audited.
TEST(DataCommandBinary, GlobalsInEitherPositionAndEarlyUsageErrorsBeforeTheBroker) {
  AppConfig app;
  app.socket.emplace(app.files, std::vector<ScriptedAnswer>{});
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--no-prompt", "search", "--query", "q"},
           {"search", "--query", "q", "--no-prompt"},
           {"search", "--format", "yaml", "--query", "q", "--no-prompt"}}) {
    const ChildRun done = run_zarvo(app, arguments);
    EXPECT_EQ(done.status, 10);
    EXPECT_THAT(done.out, ::testing::HasSubstr("authorization_required"));
  }
  const auto future = rfc3339(Clock::now() + 1h);
  const ChildRun early = run_zarvo(app, {"search", "--query", "q", "--from", future});
  EXPECT_EQ(early.status, 2);
  EXPECT_EQ(early.envelope["error"]["code"], "usage");
  EXPECT_EQ(early.err, "--from is in the future, and nothing is recorded after now\n");
  EXPECT_TRUE(app.socket->received().empty());
  const auto audit = app.files.read_audit_events();
  EXPECT_EQ(audit.size(), 3u);  // the three refusals above, none for the usage error
}

// A search whose statement passes its work budget used to be able to run for minutes; it ends as
// a failed broker operation that asks for a narrower request, never as an engine interruption.
TEST(DataCommandBinary, ASearchPastItsWorkBudgetExitsWith20AskingToNarrowIt) {
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  const std::string message =
      "the request needs more work than allowed; narrow the query or its filters";
  const ChildRun done =
      run_zarvo(app, {"search", "--query", "marzipan"}, testing::kSmallBudgetProgram);
  EXPECT_EQ(done.status, 20);
  EXPECT_EQ(
      done.envelope["error"],
      (Json{{"code", "broker_operation_failed"}, {"message", message}, {"retryable", false}}));
  EXPECT_EQ(done.err, message + "\n");
  EXPECT_EQ(run_zarvo(app, {"search", "--query", "marzipan"}).status, 0);
}

}  // namespace
}  // namespace zarvo
