// request_authorization and authorize_wider_access against the socket double: what is asked for,
// the one launch of the app between two sends of the same request, and the scope check.
#include "cli/authorization_client.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/approval_waits.h"
#include "cli/authorization_scope.h"
#include "fixtures/cli_access_double.h"
#include "support/async_test.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using testing::approved_line;
using testing::CliAccessDouble;
using testing::DesktopAppDouble;
using testing::run_async;
using testing::ScriptedAnswer;
using testing::ShortTempDir;
using testing::verdict_line;
using Action = ScriptedAnswer::Action;
using Json = nlohmann::ordered_json;

// 2026-03-10T12:00:00.25Z
const auto kNow = std::chrono::system_clock::time_point(1'773'144'000'250ms);

// A client of the double whose launcher records each call with the number of requests the double
// had received by then.
struct Harness {
  ShortTempDir dir;
  DesktopAppDouble app{dir.path() / "config"};
  std::optional<CliAccessDouble> server;
  // Each entry is the number of requests the double had received when launch_app ran, so {1} means
  // the launch came after the first send.
  std::vector<std::size_t> launches;
  // Runs inside the launch, so a test can create the double only once the app is started.
  std::function<void()> on_launch;
  std::vector<std::string> notices;
  // Counts the request ids handed out; staying at 1 shows that a resend reuses the first id.
  int ids = 0;

  std::vector<ScriptedAnswer> script;

  // The script is kept because context() derives the waits from it.
  void serve(std::vector<ScriptedAnswer> answers) {
    script = answers;
    server.emplace(app, std::move(answers));
  }

  CliAccessContext context() {
    CliAccessContext context;
    const std::string config = app.config_dir().string();
    context.environment.variable = [config](std::string_view name) -> std::optional<std::string> {
      if (name == "ZARVO_APP_CONFIG_DIR") return config;
      return std::nullopt;
    };
    context.environment.user_database_home = [] { return std::optional<std::string>(); };
    context.clock = [] { return kNow; };
    context.services.timings = testing::approval_waits(script);
    context.services.new_request_id = [this] { return "request-" + std::to_string(++ids); };
    // Every launch must name the bundle "app.zarvo".
    context.services.launch_app = [this](std::string_view bundle) {
      EXPECT_EQ(bundle, "app.zarvo");
      launches.push_back(server ? server->received().size() : 0);
      if (on_launch) on_launch();
    };
    // Tells the double the notice was written, which lets out any answer scripted to follow it.
    context.services.write_notice = [this](std::string_view text) {
      notices.emplace_back(text);
      if (server) server->notice_seen();
    };
    return context;
  }

  std::vector<std::string> received() const {
    return server ? server->received() : std::vector<std::string>{};
  }
};

// The label has two spaces, but the request sends "Coding Agent" with one.
BrokerClientIdentity agent() {
  return *BrokerClientIdentity::create("Coding  Agent", BrokerClientIdentitySource::Env);
}

// Every request here is for the "search" command.
CliResult<std::optional<AuthorizationGrant>> ask(Harness& h, BrokerGrantScope minimum,
                                                 BrokerGrantScope preferred) {
  return run_async(request_authorization("search", agent(), minimum, preferred, h.context()));
}

TEST(RequestAuthorization, BuildsOneRequestFromTheIdentityCommandScopesAndClock) {
  Harness h;
  h.serve({{Action::Answer, approved_line("g1", "Coding Agent", "allRetained")}});
  // RecentDays{1} is sent as "lastDay" and AllRetainedHistory as "allRetained". createdAt carries
  // the clock's 250 ms as .25, and requestId is the first id, "request-1".
  const auto result =
      ask(h, BrokerGrantScope::RecentDays{1}, BrokerGrantScope::AllRetainedHistory{});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (AuthorizationGrant{"g1", "Coding Agent", "allRetained", true}));
  EXPECT_EQ(h.received(),
            std::vector<std::string>{
                R"({"schemaVersion":1,"requestId":"request-1","client":{"label":"Coding Agent",)"
                R"("source":"env"},"command":"search","scope":{"minimum":"lastDay",)"
                R"("preferred":"allRetained"},"createdAt":"2026-03-10T12:00:00.25Z"})"});
  EXPECT_TRUE(h.launches.empty());
  EXPECT_TRUE(h.notices.empty());
}

TEST(RequestAuthorization, AnUnusableFirstAnswerStartsTheAppOnceThenTheSameRequestGoesAgain) {
  struct Case {
    std::string label;
    ScriptedAnswer first;
  };
  // Each first answer is unusable: an unknown decision, a close, an empty line, or another
  // request's id. The client then launches the app once and sends the identical line again, and
  // the second answer approves it.
  const Case cases[] = {
      {"unrecognised decision and reason", {Action::Answer, verdict_line("later", "someday")}},
      {"closed without an answer", {Action::CloseWithoutAnswer}},
      {"an empty line", {Action::Answer, ""}},
      {"another request id",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"other","decision":"approved"})"}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.serve({c.first, {Action::Answer, approved_line("g1", "Coding Agent", "last7Days")}});
    const auto result = ask(h, kLast7DaysScope, kLast7DaysScope);
    ASSERT_TRUE(result) << c.label << ": " << result.error().message;
    EXPECT_EQ((*result)->scope, "last7Days") << c.label;
    // One launch, after the first request and before the second.
    EXPECT_EQ(h.launches, std::vector<std::size_t>{1}) << c.label;
    const auto received = h.received();
    ASSERT_EQ(received.size(), 2u) << c.label;
    EXPECT_EQ(received[0], received[1]) << c.label;  // same requestId and createdAt
    EXPECT_EQ(h.ids, 1) << c.label;
  }
}

TEST(RequestAuthorization, WithoutASocketTheAppIsStartedOnceAndTheResendDecides) {
  // The launch brings the app up: the resend is answered.
  Harness started;
  // The double exists only once launch_app runs, so the first send finds no socket.
  started.on_launch = [&started] {
    started.serve({{Action::Answer, approved_line("g9", "Coding Agent", "lastDay")}});
  };
  const auto approved = ask(started, kLastDayScope, kLastDayScope);
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ((*approved)->id, "g9");
  // {0}: the launch came before the double had received anything.
  EXPECT_EQ(started.launches, std::vector<std::size_t>{0});
  EXPECT_EQ(started.received().size(), 1u);

  // The socket stays missing: the second `app_unavailable` is the result.
  Harness missing;
  // No double is ever served, so both sends fail and the second failure is returned.
  const auto unavailable = ask(missing, kLastDayScope, kLastDayScope);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().code, CliErrorCode::AppUnavailable);
  EXPECT_EQ(missing.launches.size(), 1u);

  // Still unusable after the launch: no third send, no second launch.
  Harness twice;
  // Both sends are closed without an answer; the second failure ends the request.
  twice.serve({{Action::CloseWithoutAnswer}, {Action::CloseWithoutAnswer}});
  const auto again = ask(twice, kLastDayScope, kLastDayScope);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, CliErrorCode::AppUnavailable);
  EXPECT_EQ(twice.launches.size(), 1u);
  EXPECT_EQ(twice.received().size(), 2u);
}

TEST(RequestAuthorization, ATimeoutOrAVerdictIsTheResultWithoutStartingTheApp) {
  struct Case {
    ScriptedAnswer first;
    CliErrorCode code;
    std::size_t notices;
  };
  // A timeout or any verdict ends the request after one send. The second scripted approval is
  // there to show nothing is sent again.
  const Case cases[] = {
      {{Action::NoAnswer}, CliErrorCode::AuthorizationTimeout, 1},
      {{Action::Answer, verdict_line("denied")}, CliErrorCode::AuthorizationDenied, 0},
      {{Action::Answer, verdict_line("denied", "closed"), true, 0ms, std::nullopt, true},
       CliErrorCode::AuthorizationWindowClosed,
       1},
      {{Action::Answer, verdict_line("queued", "busy")}, CliErrorCode::AuthorizationBusy, 0},
      {{Action::Answer, verdict_line("queued", "onboardingRequired")},
       CliErrorCode::OnboardingRequired,
       0},
  };
  for (const Case& c : cases) {
    Harness h;
    h.serve({c.first, {Action::Answer, approved_line("g1", "Coding Agent", "lastDay")}});
    const auto result = ask(h, kLastDayScope, kLastDayScope);
    ASSERT_FALSE(result) << c.first.line;
    EXPECT_EQ(result.error().code, c.code) << c.first.line;
    EXPECT_TRUE(h.launches.empty()) << c.first.line;
    EXPECT_EQ(h.received().size(), 1u) << c.first.line;
    EXPECT_EQ(h.notices.size(), c.notices) << c.first.line;
  }
}

// A request cancelled while the app decides (its caller's client has gone) ends that wait at once:
// no notice, no start of the app and no second send.
TEST(RequestAuthorization, CancelledWhileTheAppDecidesItEndsWithoutNoticeLaunchOrResend) {
  Harness h;
  h.serve({{Action::Hold, verdict_line("denied")}, {Action::Hold, verdict_line("denied")}});
  // Uses its own io_context instead of run_async so the test can emit a cancellation partway
  // through.
  boost::asio::io_context context;
  boost::asio::cancellation_signal cancel;
  std::optional<CliResult<std::optional<AuthorizationGrant>>> result;
  boost::asio::co_spawn(
      context, request_authorization("search", agent(), kLastDayScope, kLastDayScope, h.context()),
      boost::asio::bind_cancellation_slot(
          cancel.slot(),
          [&](std::exception_ptr failure, CliResult<std::optional<AuthorizationGrant>> outcome) {
            // result stays empty if the coroutine ended by an exception, which the assertion below
            // reports.
            if (!failure) result.emplace(std::move(outcome));
          }));
  // The request runs here until the app has its line, then on through every step that is ready,
  // up to its wait for the verdict, where the cancellation finds it. The bound only stops a
  // request that never sends.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Runs one handler at a time, up to 10 ms each, until the double records the line or the bound
  // passes.
  while (h.received().empty() && std::chrono::steady_clock::now() < give_up) {
    context.run_one_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(h.received().size(), 1u) << "the request was never sent";
  // Runs the handlers that are ready so the request reaches its wait for the verdict before the
  // signal.
  context.poll();
  cancel.emit(boost::asio::cancellation_type::terminal);
  context.run();
  ASSERT_TRUE(result) << "the request ended by an exception";
  ASSERT_FALSE(*result);
  // A cancelled wait is reported as AppUnavailable, yet unlike a failed send it leads to no
  // launch.
  EXPECT_EQ(result->error().code, CliErrorCode::AppUnavailable);
  EXPECT_TRUE(h.launches.empty());
  EXPECT_TRUE(h.notices.empty());
  EXPECT_EQ(h.received().size(), 1u);
  // Releases the held answers so the double can finish.
  h.server->release_held();
}

TEST(AuthorizeWiderAccess, AsksForTheNeededScopeWithTheLastDayAsMinimumUnlessWide) {
  BrokerSearchRequest two_days_ago;
  two_days_ago.query = "q";
  two_days_ago.from = "2026-03-08T12:00:00Z";
  struct Case {
    std::string label;
    BrokeredCaptureRequest request;
    bool wide;
    std::optional<std::string> granted;  // none: approved without a grant
    std::string minimum, preferred;
    std::optional<CliErrorCode> error;
  };
  // A search from two days back needs last7Days. With wide false, the minimum is lastDay and
  // last7Days is preferred; with wide true, both are last7Days. A grant of only lastDay falls
  // short and gives ScopeNotGranted, while an approval with no grant passes. A speakers request
  // needs only lastDay.
  const Case cases[] = {
      {"no grant yet", two_days_ago, false, "last7Days", "lastDay", "last7Days", std::nullopt},
      {"grant too narrow", two_days_ago, true, "last7Days", "last7Days", "last7Days", std::nullopt},
      {"granted less than needed", two_days_ago, false, "lastDay", "lastDay", "last7Days",
       CliErrorCode::ScopeNotGranted},
      {"approved without a grant", two_days_ago, true, std::nullopt, "last7Days", "last7Days",
       std::nullopt},
      {"speakers need the last day", BrokerSpeakersRequest{}, true, "lastDay", "lastDay", "lastDay",
       std::nullopt},
  };
  for (const Case& c : cases) {
    Harness h;
    const std::string line =
        c.granted ? approved_line("g1", "Coding Agent", *c.granted) : verdict_line("approved");
    h.serve({{Action::Answer, line}});
    const auto result =
        run_async(authorize_wider_access("search", agent(), c.request, c.wide, h.context()));
    EXPECT_EQ(result.has_value(), !c.error) << c.label;
    // The code is compared only when the failure was expected; the line above already reports any
    // mismatch.
    if (!result && c.error) EXPECT_EQ(result.error().code, *c.error) << c.label;
    const auto received = h.received();
    ASSERT_EQ(received.size(), 1u) << c.label;
    const Json scope = Json::parse(received[0])["scope"];
    EXPECT_EQ(scope, (Json{{"minimum", c.minimum}, {"preferred", c.preferred}})) << c.label;
  }
}

}  // namespace
}  // namespace zarvo
