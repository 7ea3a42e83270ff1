// One CLI Access exchange against the socket double with the waits of approval_waits.h: which
// answers are used, when the notice is written, and what the double received.
#include "cli/authorization_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/approval_waits.h"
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

// The same notice wait as the defaults but a far shorter answer wait than 120 s. These waits are
// used where no script chooses them.
constexpr CliAccessTimings kQuick{
    .connect = 2000ms, .notice_after = 400ms, .answer_after_notice = 800ms};
// A fixed id makes the sent request line identical on every run.
constexpr const char* kId = "6b1f7f5e-8a61-4c3e-9d0f-2f3b4a5c6d7e";

AuthorizationRequest sample_request() {
  AuthorizationRequest request;
  request.request_id = kId;
  request.client = {"Agent", "explicit"};
  request.command = "search";
  request.scope = {"lastDay", "last7Days"};
  request.created_at = "2026-03-10T12:00:00Z";
  return request;
}

struct Exchange {
  CliResult<std::optional<AuthorizationGrant>> result;
  std::vector<std::string> notices;
};

// Sends sample_request once. Every notice is recorded and, when a double is given, reported to it
// so after-notice answers go out.
Exchange exchange(const std::filesystem::path& socket_path, CliAccessTimings timings = kQuick,
                  CliAccessDouble* app = nullptr) {
  std::vector<std::string> notices;
  auto result = run_async(send_authorization_request(sample_request(), socket_path, timings,
                                                     [&notices, app](std::string_view text) {
                                                       notices.emplace_back(text);
                                                       if (app) app->notice_seen();
                                                     }));
  return {std::move(result), std::move(notices)};
}

// `answer`, given only once the client wrote its notice.
ScriptedAnswer after_notice(ScriptedAnswer answer) {
  answer.after_notice = true;
  return answer;
}

// A response line of exactly `length` bytes once the request id is in place.
std::string padded_line(std::size_t length) {
  // Head and tail are measured with the real id, so the padding is length minus both and the line
  // has exactly `length` bytes once the id is back. The id is then replaced by the placeholder the
  // double fills in.
  const std::string head =
      R"({"schemaVersion":1,"requestId":")" + std::string(kId) + R"(","decision":"denied","pad":")";
  const std::string tail = "\"}";
  std::string line = head + std::string(length - head.size() - tail.size(), 'x') + tail;
  return line.replace(line.find(kId), std::string_view(kId).size(), testing::kRequestIdPlaceholder);
}

TEST(AuthorizationExchange, ScriptedAnswersDecideAndTheNoticeComesOnceOnlyWhenTheAnswerIsLate) {
  using C = CliErrorCode;
  const AuthorizationGrant grant{"g1", "Agent", "last7Days", true};
  const std::string approved = approved_line("g1", "Agent", "last7Days");
  struct Case {
    std::string label;
    ScriptedAnswer answer;
    std::optional<CliErrorCode> error;   // none: approved with `grant`
    std::optional<std::size_t> notices;  // none: the long lines may take their time
  };
  // Extra keys are ignored. A duplicated key, a grant missing a key, a wrong type or the bad bytes
  // make the line unusable. An empty id is accepted only for a closed verdict, and a busy reason
  // gives AuthorizationBusy under "pending" too.
  const Case cases[] = {
      {"approved at once", {Action::Answer, approved}, std::nullopt, 0},
      {"approved after the notice", after_notice({Action::Answer, approved}), std::nullopt, 1},
      {"approved at the end of the stream", {Action::Answer, approved, false}, std::nullopt, 0},
      {"no answer", {Action::NoAnswer}, C::AuthorizationTimeout, 1},
      {"closed without an answer", {Action::CloseWithoutAnswer}, C::AppUnavailable, 0},
      {"closed late without an answer", after_notice({Action::CloseWithoutAnswer}),
       C::AppUnavailable, 1},
      {"an empty line", {Action::Answer, ""}, C::AppUnavailable, 0},
      {"another request id",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"x","decision":"approved"})"},
       C::AppUnavailable,
       0},
      {"an approval with an empty id",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"","decision":"approved"})"},
       C::AppUnavailable,
       0},
      {"closed with an empty id",
       {Action::Answer,
        R"({"schemaVersion":1,"requestId":"","decision":"denied","reason":"closed"})"},
       C::AuthorizationWindowClosed,
       0},
      {"extra keys without reason or grant",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"{requestId}","decision":"denied",)"
                        R"("shownFor":12,"note":{"a":null}})"},
       C::AuthorizationDenied,
       0},
      {"a duplicated key",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"{requestId}","decision":"denied",)"
                        R"("decision":"approved"})"},
       C::AppUnavailable,
       0},
      {"a grant missing a key",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"{requestId}","decision":"approved",)"
                        R"("grant":{"id":"g1","clientLabel":"Agent","scope":"last7Days"}})"},
       C::AppUnavailable,
       0},
      {"a value of the wrong type",
       {Action::Answer, R"({"schemaVersion":"1","requestId":"{requestId}","decision":"denied"})"},
       C::AppUnavailable,
       0},
      {"bytes that are not UTF-8",
       {Action::Answer, R"({"schemaVersion":1,"requestId":"{requestId}","decision":"denied",)"
                        "\"note\":\"\xC3\x28\"}"},
       C::AppUnavailable,
       0},
      {"a line of 1 MiB",
       {Action::Answer, padded_line(kMaxVerdictLineBytes)},
       C::AuthorizationDenied,
       std::nullopt},
      {"a line of 1 MiB and one byte",
       {Action::Answer, padded_line(kMaxVerdictLineBytes + 1)},
       C::AppUnavailable,
       std::nullopt},
      {"blocked", {Action::Answer, verdict_line("blocked")}, C::AccessBlocked, 0},
      {"busy", {Action::Answer, verdict_line("pending", "busy")}, C::AuthorizationBusy, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new directory and a double scripted with just its one answer.
    ShortTempDir dir;
    CliAccessDouble app(DesktopAppDouble(dir.path()), {c.answer});
    // The waits come from this one answer, as approval_waits.h describes.
    const Exchange done = exchange(app.socket_path(), testing::approval_waits({c.answer}), &app);
    if (c.error) {
      ASSERT_FALSE(done.result) << c.label;
      // Every error here carries its code's fixed message.
      EXPECT_EQ(done.result.error(), CliError::with_fixed_message(*c.error)) << c.label;
    } else {
      ASSERT_TRUE(done.result) << c.label << ": " << done.result.error().message;
      EXPECT_EQ(*done.result, grant) << c.label;
    }
    if (c.notices) {
      EXPECT_EQ(done.notices, std::vector<std::string>(*c.notices, std::string(kApprovalNotice)))
          << c.label;
    }
    // Whatever the answer, the double received exactly one line, the request's JSON.
    EXPECT_EQ(app.received(),
              std::vector<std::string>{*authorization_request_json(sample_request())})
        << c.label;
  }
}

TEST(AuthorizationExchange, NoSocketOrAPathTooLongForASocketIsAnUnavailableApp) {
  ShortTempDir dir;
  // A missing socket, a path made too long for a socket address by a 120-character directory, and
  // a plain directory each fail before a notice is written.
  const std::filesystem::path paths[] = {
      dir.path() / "cli-access.sock", dir.path() / std::string(120, 'd') / "cli-access.sock",
      dir.path(),  // a directory, not a socket
  };
  for (const auto& path : paths) {
    const Exchange done = exchange(path);
    ASSERT_FALSE(done.result) << path;
    EXPECT_EQ(done.result.error().code, CliErrorCode::AppUnavailable) << path;
    EXPECT_TRUE(done.notices.empty());
  }
}

TEST(AuthorizationExchange, DefaultWaitsAreTwoSecondsPointFourSecondsAndTwoMinutes) {
  const CliAccessTimings defaults;
  EXPECT_EQ(defaults.connect, 2000ms);
  EXPECT_EQ(defaults.notice_after, 400ms);
  EXPECT_EQ(defaults.answer_after_notice, 120s);
  EXPECT_EQ(kMaxVerdictLineBytes, 1048576u);
}

TEST(AuthorizationExchange, SocketLivesInTheAppConfigurationDirectoryFoundLikeTheBrokers) {
  struct Case {
    std::optional<std::string> config_dir;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> socket;
  };
  // The config directory variable wins even when empty, which gives a relative socket path.
  // Otherwise the socket is under HOME's Library/Application Support/app.zarvo, and the fourth
  // value falls back the same way as an unset one. With neither variable there is no path.
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/cli-access.sock"},
      {"", "/home/u", "cli-access.sock"},
      {std::nullopt, "/home/u", "/home/u/Library/Application Support/app.zarvo/cli-access.sock"},
      {"\xFF", "/home/u", "/home/u/Library/Application Support/app.zarvo/cli-access.sock"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    BrokerEnvironment environment{
        .variable = [&c](std::string_view name) -> std::optional<std::string> {
          if (name == "ZARVO_APP_CONFIG_DIR") return c.config_dir;
          if (name == "HOME") return c.home;
          return std::nullopt;
        },
        .user_database_home = [] { return std::optional<std::string>(); },
    };
    // The config directory, or "-" when unset, labels a failing case.
    EXPECT_EQ(authorization_socket_path(environment), c.socket) << c.config_dir.value_or("-");
  }
}

}  // namespace
}  // namespace zarvo
