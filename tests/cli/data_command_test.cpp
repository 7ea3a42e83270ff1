// execute_data_request in process, with the broker's operations replaced by scripted answers and
// the desktop app by the socket double: when it asks for approval, what it asks for, when the
// request runs a second time, and which answer or error comes out. A plaintext capture index
// keeps each open cheap.
#include "cli/data_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app_infra/app_infra.h"
#include "cli/approval_waits.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/cli_access_double.h"
#include "sql/freed_memory.h"
#include "support/async_test.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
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
// The same instant as kNow in milliseconds (its seconds count times 1000), used for both
// timestamps of every grant the harness or the double writes.
constexpr std::uint64_t kNowMs = 1'773'144'000'000;
// Three days before kNow: further back than a one-day grant reaches but inside seven days, which
// is why every request in the approval test prefers last7Days.
constexpr const char* kThreeDaysAgo = "2026-03-07T12:00:00Z";
// One hour before kNow, a `from` well in the past for the empty-window cases to set a `to`
// against.
constexpr const char* kAnHourAgo = "2026-03-10T11:00:00Z";

// The operation's answer when a request reaches past the grant's range; the approval cases expect
// it to lead to a prompt and a rerun, or to OutsideGrantScope when there is no prompt or it comes
// again.
AppResult<BrokeredCaptureResponse> outside_grant() {
  return AppInfraError::InvalidSearchRequest(
      "requested broker time range is outside the grant scope");
}

// One frame result with a limit of 20; a clamped answer also names last7Days as the scope it
// needed, the scope the approval cases then grant. The id lets the printing test find its own
// result, f9.sig, in the output.
BrokerSearchResponse search_answer(bool clamped, std::string id = "f1.sig") {
  BrokerSearchResponse answer;
  answer.results.push_back(
      BrokerSearchResult{std::move(id), "frame", "x", "t0", "t1", std::nullopt, {}, {}, {}});
  answer.limit = 20;
  answer.scope_clamped = clamped;
  if (clamped) answer.required_scope = "last7Days";
  return answer;
}

// What the scripted operations answered and saw.
struct Operations {
  // Consumed front to back, one per run; `runs` is also the index of the next answer.
  std::vector<AppResult<BrokeredCaptureResponse>> answers;
  std::size_t runs = 0;
  std::vector<std::string> grant_ids;  // of the grant each run was handed
};

// Notes the grant id before checking what is left, so grant_ids gains an entry on every call, with
// an empty string when the context carries no grant. Once the answers run out it returns an error
// without advancing `runs`, so an unexpected extra run shows up as a count mismatch and an error
// rather than a crash.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> scripted(
    std::shared_ptr<Operations> ops, BrokerOperationContext context) {
  ops->grant_ids.push_back(context.grants.empty() ? "" : context.grants.front().id);
  if (ops->runs >= ops->answers.size()) co_return AppInfraError::Message("no scripted answer");
  co_return ops->answers[ops->runs++];
}

// A place that notes, whenever the request gives it up or takes it again, how often the broker's
// operation had run and how many requests the desktop app had received.
struct NotingPlace final : WorkPlace {
  // Set by Harness so that each noted line reads the live counters at the moment of the event, not
  // when the place was built.
  std::function<std::string()> state;
  std::vector<std::string> events;

  // Called when the request stops holding the place, e.g. before waiting on the app.
  void give_up() override { events.push_back("give up, " + state()); }
  boost::asio::awaitable<void> take_again() override {
    events.push_back("take again, " + state());
    co_return;
  }
};

// noted_state(1, 2) gives "runs 1, exchanges 2", the form the approval test builds its expected
// events in.
std::string noted_state(std::size_t runs, std::size_t exchanges) {
  return "runs " + std::to_string(runs) + ", exchanges " + std::to_string(exchanges);
}

// One case's world: a temp config directory with the desktop app double, an optional socket
// server, a fresh Operations and the noting place; serve() must come before execute() for the
// approval waits to match the script.
struct Harness {
  ShortTempDir dir;
  DesktopAppDouble app{dir.path() / "config"};
  std::optional<CliAccessDouble> server;
  std::shared_ptr<Operations> ops = std::make_shared<Operations>();
  std::vector<std::string> notices;
  int launches = 0;
  std::vector<ScriptedAnswer> script;
  NotingPlace place;

  Harness() {
    // Captures `this`, so the place reads this Harness's counters; exchanges read 0 until serve()
    // starts the server.
    place.state = [this] { return noted_state(ops->runs, server ? server->received().size() : 0); };
  }

  void serve(std::vector<ScriptedAnswer> answers) {
    // Kept so services() can derive the approval waits from the same script the server answers
    // with.
    script = answers;
    // emplace replaces any server an earlier call started.
    server.emplace(app, std::move(answers));
  }

  // One plaintext capture index for every case: the broker only opens it, and the operations
  // that would read it are scripted.
  static const std::filesystem::path& save_dir() {
    // Function-local statics: the directory and the index are created once per test process and
    // shared by every Harness.
    static const ShortTempDir shared;
    static const bool created = [] {
      fixtures::CaptureIndexOptions plaintext;
      // No key, so the index is written in plaintext and opening it needs no key material.
      plaintext.key = std::nullopt;
      fixtures::CaptureIndexFixture::create(shared.path() / "save", shared.path() / "keys",
                                            plaintext)
          .close();
      return true;
    }();
    // Reading `created` ties this path to the creation above; as written it is always the save
    // subdirectory.
    static const std::filesystem::path path = created ? shared.path() / "save" : "";
    return path;
  }

  // Writes a single grant, g-old, for the explicit client Agent; approve() pairs a null
  // recent_days with allRetained, 7 with last7Days and 1 with lastDay.
  void grant(std::optional<std::uint32_t> recent_days) {
    app.write_grants(
        {testing::AppGrant{"g-old", "Agent", "agent", "explicit", kNowMs, kNowMs, recent_days}});
  }

  // Built fresh on each call: the broker sees only the app config directory and the shared save
  // directory, a clock pinned at kNow, and a read-only index opened with the shared keys
  // directory; both data operations share one Operations, so `runs` counts across search and
  // show-text.
  DataRequestServices services() {
    DataRequestServices services;
    const std::string config = app.config_dir().string();
    const std::string save = save_dir().string();
    services.broker.environment.variable =
        [config, save](std::string_view name) -> std::optional<std::string> {
      // Only these two names resolve; any other variable reads as unset.
      if (name == "ZARVO_APP_CONFIG_DIR") return config;
      if (name == "ZARVO_SAVE_DIRECTORY") return save;
      return std::nullopt;
    };
    // No user database home is ever reported.
    services.broker.environment.user_database_home = [] { return std::optional<std::string>(); };
    services.broker.clock = [] { return kNow; };
    const auto keys = save_dir().parent_path() / "keys";
    services.broker.open_capture_index = [keys](std::filesystem::path save) {
      BrokeredReaderSettings settings;
      settings.key_environment.key_dir = keys;
      return AppInfra::initialize_read_only(std::move(save), std::move(settings));
    };
    // The lambdas hold their own shared_ptr, so Operations outlives any copy of the services.
    auto ops_state = ops;
    services.broker.operations.search = [ops_state](BrokerOperationContext context, const AppInfra&,
                                                    BrokerSearchRequest) {
      return scripted(ops_state, std::move(context));
    };
    services.broker.operations.show_text = [ops_state](BrokerOperationContext context,
                                                       const AppInfra&, std::string) {
      return scripted(ops_state, std::move(context));
    };
    // Derived from the script served, so each scripted answer gets the wait it needs.
    services.cli_access.timings = testing::approval_waits(script);
    // Only counts; no process is started.
    services.cli_access.launch_app = [this](std::string_view) { ++launches; };
    services.cli_access.write_notice = [this](std::string_view t) {
      notices.emplace_back(t);
      // Also passes the notice on to the server double, so its script can react to the notice
      // having been written.
      if (server) server->notice_seen();
    };
    return services;
  }

  // Always the explicit client Agent; runs execute_data_request to completion with this harness's
  // fresh services and place, for a search unless another command is named.
  CliResult<Json> execute(BrokeredCaptureRequest request, bool allow_prompt,
                          std::string command = "search") {
    auto identity = *BrokerClientIdentity::create("Agent", BrokerClientIdentitySource::Explicit);
    return testing::run_async(execute_data_request(command, std::move(identity), std::move(request),
                                                   allow_prompt, services(), place));
  }

  // Each line the app double received parsed as JSON; empty when serve() was never called.
  std::vector<Json> received() const {
    std::vector<Json> out;
    if (server) {
      for (const auto& line : server->received()) out.push_back(Json::parse(line));
    }
    return out;
  }
};

// Query "q" with an optional `from` and no `to`.
BrokerSearchRequest search_from(std::optional<std::string> from) {
  BrokerSearchRequest request;
  request.query = "q";
  request.from = std::move(from);
  return request;
}

// The grant the double stores with an approval of `wire_scope`.
testing::AppGrant approved_grant(std::optional<std::uint32_t> recent_days) {
  // The same client as g-old under a new id, so a run after approval can be told apart in
  // grant_ids.
  return testing::AppGrant{"g-new", "Agent", "agent", "explicit", kNowMs, kNowMs, recent_days};
}

// An approval line naming g-new and the wire scope; the grant set here is what the double stores
// before answering.
ScriptedAnswer approve(std::string_view wire_scope, std::optional<std::uint32_t> recent_days) {
  ScriptedAnswer answer{Action::Answer, approved_line("g-new", "Agent", wire_scope)};
  answer.grant = approved_grant(recent_days);
  return answer;
}

// What the first attempt meets: no grant, so nothing runs before the app is asked; a clamped
// answer after one run; or an outside-grant error after one run.
enum class First { NoGrant, Clamped, Outside };

TEST(ExecuteDataRequest, ApprovalFlowByFirstOutcomeAnswerAndPrompting) {
  using C = CliErrorCode;
  // An allRetained approval that the double holds back until a notice has been written, so the CLI
  // writes exactly one notice.
  const ScriptedAnswer late_approval = [] {
    auto answer = approve("allRetained", std::nullopt);
    answer.after_notice = true;
    return answer;
  }();
  struct Case {
    std::string label;
    First first;
    bool allow_prompt;
    std::vector<ScriptedAnswer> script;
    std::vector<AppResult<BrokeredCaptureResponse>> answers;  // of the operation, in order
    // Set only for cases that must fail; otherwise clamped_data is checked.
    std::optional<CliErrorCode> error;
    std::optional<bool> clamped_data;  // the printed search data's scopeClamped
    // How many requests the app double received, one per exchange.
    std::size_t exchanges;
    std::size_t notices = 0;
  };
  // After a clamped first answer, a timeout, closed window, busy app or unreachable app still
  // print that clamped answer, while a denial, a block or a narrower approval become errors; a
  // connection closed without an answer is sent once more, hence the two exchanges.
  const Case cases[] = {
      {"no grant, approved",
       First::NoGrant,
       true,
       {approve("last7Days", 7)},
       {search_answer(false)},
       std::nullopt,
       false,
       1},
      {"no grant, approved late",
       First::NoGrant,
       true,
       {late_approval},
       {search_answer(false)},
       std::nullopt,
       false,
       1,
       1},
      {"no grant, no prompt",
       First::NoGrant,
       false,
       {},
       {},
       C::AuthorizationRequired,
       std::nullopt,
       0},
      {"no grant, denied",
       First::NoGrant,
       true,
       {{Action::Answer, verdict_line("denied")}},
       {},
       C::AuthorizationDenied,
       std::nullopt,
       1},
      {"no grant, timed out",
       First::NoGrant,
       true,
       {{Action::NoAnswer}},
       {},
       C::AuthorizationTimeout,
       std::nullopt,
       1,
       1},
      {"no grant, app never answers usefully",
       First::NoGrant,
       true,
       {{Action::CloseWithoutAnswer}, {Action::CloseWithoutAnswer}},
       {},
       C::AppUnavailable,
       std::nullopt,
       2},
      {"no grant, approved narrower",
       First::NoGrant,
       true,
       {approve("lastDay", 1)},
       {},
       C::ScopeNotGranted,
       std::nullopt,
       1},
      {"clamped, approved",
       First::Clamped,
       true,
       {approve("last7Days", 7)},
       {search_answer(true), search_answer(false)},
       std::nullopt,
       false,
       1},
      {"clamped, approved but still clamped",
       First::Clamped,
       true,
       {approve("last7Days", 7)},
       {search_answer(true), search_answer(true)},
       std::nullopt,
       true,
       1},
      {"clamped, no prompt",
       First::Clamped,
       false,
       {},
       {search_answer(true)},
       std::nullopt,
       true,
       0},
      {"clamped, timed out",
       First::Clamped,
       true,
       {{Action::NoAnswer}},
       {search_answer(true)},
       std::nullopt,
       true,
       1,
       1},
      {"clamped, window closed",
       First::Clamped,
       true,
       {{Action::Answer, verdict_line("denied", "closed")}},
       {search_answer(true)},
       std::nullopt,
       true,
       1},
      {"clamped, busy",
       First::Clamped,
       true,
       {{Action::Answer, verdict_line("x", "busy")}},
       {search_answer(true)},
       std::nullopt,
       true,
       1},
      {"clamped, app unavailable",
       First::Clamped,
       true,
       {{Action::CloseWithoutAnswer}, {Action::Answer, ""}},
       {search_answer(true)},
       std::nullopt,
       true,
       2},
      {"clamped, denied",
       First::Clamped,
       true,
       {{Action::Answer, verdict_line("denied")}},
       {search_answer(true)},
       C::AuthorizationDenied,
       std::nullopt,
       1},
      {"clamped, blocked",
       First::Clamped,
       true,
       {{Action::Answer, verdict_line("blocked")}},
       {search_answer(true)},
       C::AccessBlocked,
       std::nullopt,
       1},
      {"clamped, approved narrower",
       First::Clamped,
       true,
       {approve("lastDay", 1)},
       {search_answer(true)},
       C::ScopeNotGranted,
       std::nullopt,
       1},
      {"outside, approved",
       First::Outside,
       true,
       {approve("last7Days", 7)},
       {outside_grant(), search_answer(false)},
       std::nullopt,
       false,
       1},
      {"outside, approved, outside again",
       First::Outside,
       true,
       {approve("last7Days", 7)},
       {outside_grant(), outside_grant()},
       C::OutsideGrantScope,
       std::nullopt,
       1},
      {"outside, approved, then clamped",
       First::Outside,
       true,
       {approve("last7Days", 7)},
       {outside_grant(), search_answer(true)},
       std::nullopt,
       true,
       1},
      {"outside, no prompt",
       First::Outside,
       false,
       {},
       {outside_grant()},
       C::OutsideGrantScope,
       std::nullopt,
       0},
      {"outside, timed out",
       First::Outside,
       true,
       {{Action::NoAnswer}},
       {outside_grant()},
       C::AuthorizationTimeout,
       std::nullopt,
       1,
       1},
  };
  // A fresh Harness per case keeps counters, grants and the server apart.
  for (const Case& c : cases) {
    Harness h;
    // Every case but NoGrant starts from a one-day grant, which three days back exceeds.
    if (c.first != First::NoGrant) h.grant(1);
    h.ops->answers = c.answers;
    h.serve(c.script);
    // Every case makes the same search from three days before kNow.
    const auto result = h.execute(search_from(kThreeDaysAgo), c.allow_prompt);
    if (c.error) {
      ASSERT_FALSE(result) << c.label;
      EXPECT_EQ(result.error().code, *c.error) << c.label << ": " << result.error().message;
    } else {
      ASSERT_TRUE(result) << c.label << ": " << result.error().message;
      EXPECT_EQ((*result)["scopeClamped"], *c.clamped_data) << c.label;
    }
    const auto received = h.received();
    EXPECT_EQ(received.size(), c.exchanges) << c.label;
    EXPECT_EQ(h.notices.size(), c.notices) << c.label;
    // Every exchange sends the one request: the same id, and for a search from three days ago
    // the last seven days preferred, with the last day as minimum only when there was no grant.
    for (const Json& request : received) {
      EXPECT_EQ(request["requestId"], received.front()["requestId"]) << c.label;
      EXPECT_EQ(request["command"], "search") << c.label;
      const std::string minimum = c.first == First::NoGrant ? "lastDay" : "last7Days";
      EXPECT_EQ(request["scope"], (Json{{"minimum", minimum}, {"preferred", "last7Days"}}))
          << c.label;
    }
    // The run after an approval goes under the grant the app had stored before answering.
    if (!c.error && c.exchanges == 1 && h.ops->runs == 2) {
      EXPECT_EQ(h.ops->grant_ids.back(), "g-new") << c.label;
    }
    // Every scripted answer is used and none beyond them.
    EXPECT_EQ(h.ops->runs, c.answers.size()) << c.label;
    // The place is given up for the whole wait on the app, launch and resend included, and for
    // nothing else: no run of the request falls inside it.
    std::vector<std::string> place_events;
    if (c.exchanges > 0) {
      // With no grant the place is given up before any run; otherwise after the single first run.
      // E.g. "clamped, timed out" expects "give up, runs 1, exchanges 0" then "take again, runs 1,
      // exchanges 1".
      const std::size_t first_runs = c.first == First::NoGrant ? 0 : 1;
      place_events = {"give up, " + noted_state(first_runs, 0),
                      "take again, " + noted_state(first_runs, c.exchanges)};
    }
    EXPECT_EQ(h.place.events, place_events) << c.label;
  }
}

TEST(ExecuteDataRequest, EmptyWindowsAreUsageErrorsBeforeAnyBrokerRequest) {
  struct Case {
    BrokeredCaptureRequest request;
    std::optional<std::string_view> message;
  };
  // `to` one second before `from`.
  BrokerSearchRequest after_to = search_from(kAnHourAgo);
  after_to.to = "2026-03-10T10:59:59Z";
  BrokerSearchRequest to_in_other_offset = search_from(kAnHourAgo);
  to_in_other_offset.to = "2026-03-10T11:59:59+01:00";  // one second before `from`
  BrokerSearchRequest equal = search_from(kAnHourAgo);
  // An equal `from` and `to` is not an empty window.
  equal.to = kAnHourAgo;
  BrokerSearchRequest future_to = search_from(std::nullopt);
  // A `to` in the future is allowed.
  future_to.to = "2027-01-01T00:00:00Z";
  // A `from` one nanosecond past kNow with an unparsable `to`: the expected message is the future
  // one, so an unreadable `to` does not hide it.
  BrokerSearchRequest bad_to = search_from("2026-03-10T12:00:00.000000001Z");
  bad_to.to = "soon";
  const Case cases[] = {
      {after_to, kFromAfterToMessage},
      {to_in_other_offset, kFromAfterToMessage},
      {BrokerTimelineRequest{"2026-03-10T11:00:01Z", "2026-03-10T11:00:00Z"}, kFromAfterToMessage},
      {search_from("2026-03-10T13:00:00Z"), kFromInFutureMessage},
      {bad_to, kFromInFutureMessage},
      {BrokerTimelineRequest{"2026-03-10T12:00:00.001Z", "2026-03-11T00:00:00Z"},
       kFromInFutureMessage},
      {equal, std::nullopt},
      {search_from("2026-03-10T12:00:00Z"), std::nullopt},  // now itself
      {future_to, std::nullopt},
      {search_from("yesterday"), std::nullopt},
      {BrokerSpeakersRequest{}, std::nullopt},
  };
  // The same pinned clock as the harness, so "now" is kNow.
  const BrokerClock clock = [] { return kNow; };
  for (const Case& c : cases) {
    // request.kind() labels each case; unreadable times such as "yesterday" get no message here.
    EXPECT_EQ(empty_window_message(c.request, clock), c.message) << c.request.kind();
  }
  // Refused before the broker: nothing runs, nothing is audited.
  Harness h;
  // A grant of all retained history, so scope cannot be why the request fails.
  h.grant(std::nullopt);
  const auto result = h.execute(search_from("2026-03-10T13:00:00Z"), true);
  ASSERT_FALSE(result);
  // A usage error carrying exactly the future-window message.
  EXPECT_EQ(result.error(), usage_error(std::string(kFromInFutureMessage)));
  EXPECT_EQ(h.ops->runs, 0u);
  // No audit file exists, so the refusal came before the broker was reached.
  EXPECT_FALSE(std::filesystem::exists(h.app.audit_path()));
}

TEST(ExecuteDataRequest, RefusalsAndMismatchedAnswersMapWithoutAskingForApproval) {
  struct Case {
    std::string label;
    std::string command;
    AppResult<BrokeredCaptureResponse> answer;
    CliError error;
  };
  // Each answer must map straight to its error; an authorization text without the flag set maps to
  // auth_required_error instead of a prompt.
  const Case cases[] = {
      {"id of another grant", "show-text", BrokeredCaptureResponse(outside_scope_error()),
       CliError::of(CliErrorCode::OutsideGrantScope, std::string(kOutsideScopeMessage))},
      {"malformed id", "show-text", BrokeredCaptureResponse(invalid_opaque_id_error()),
       broker_error(std::string(kInvalidOpaqueIdMessage))},
      {"an unflagged authorization text", "show-text",
       BrokeredCaptureResponse(
           BrokerErrorResponse{std::string(kAuthorizationRequiredMessage), false}),
       auth_required_error()},
      {"a search answer for show-text", "show-text", BrokeredCaptureResponse(search_answer(false)),
       broker_error("unexpected show-text response")},
      {"a database fault", "show-text", AppInfraError::Message("disk I/O error"),
       broker_error("disk I/O error")},
  };
  for (const Case& c : cases) {
    Harness h;
    h.grant(std::nullopt);
    h.ops->answers = {c.answer};
    // An approval is scripted all the same, so received() being empty shows that none of these
    // answers led to a prompt.
    h.serve({approve("allRetained", std::nullopt)});
    const auto result = h.execute(BrokeredCaptureRequest::ShowText{"f1.sig"}, true, c.command);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.error) << c.label;
    EXPECT_TRUE(h.received().empty()) << c.label;
  }
}

TEST(ExecuteDataRequest, AnUnresolvableConfigurationDirectoryFailsBeforeAnything) {
  Harness h;
  auto services = h.services();
  // Every variable reads as unset, so the app config directory cannot be resolved.
  services.broker.environment.variable = [](std::string_view) {
    return std::optional<std::string>();
  };
  auto identity = BrokerClientIdentity::default_cli();
  const auto result = testing::run_async(
      execute_data_request("speakers", identity, BrokerSpeakersRequest{}, true, services, h.place));
  ASSERT_FALSE(result);
  // Failed with the exact message, before any request or run.
  EXPECT_EQ(result.error(), broker_error("failed to resolve Zarvo app config dir"));
}

TEST(RunDataCommand, PrintsOneEnvelopeForSuccessAndForFailureInTheChosenFormat) {
  Harness h;
  h.grant(std::nullopt);
  h.ops->answers = {BrokeredCaptureResponse(search_answer(false, "f9.sig"))};
  auto identity = *BrokerClientIdentity::create("Agent", BrokerClientIdentitySource::Explicit);
  std::ostringstream out;
  // No format named: the envelope comes out as JSON, parsed below as one document.
  const auto ok = testing::run_async(run_data_command_with(
      SearchArgs{.query = "q"}, "search", identity, std::nullopt, false, h.services(), out));
  ASSERT_TRUE(ok);
  const Json printed = Json::parse(out.str());
  EXPECT_EQ(printed["command"], "search");
  EXPECT_EQ(printed["data"]["results"][0]["id"], "f9.sig");
  // The envelope ends with a newline.
  EXPECT_EQ(out.str().back(), '\n');

  std::ostringstream failed;
  // A `from` an hour past kNow, in YAML with prompting allowed: refused as a usage error, and the
  // error envelope is still printed.
  const auto refused = testing::run_async(
      run_data_command_with(SearchArgs{.query = "q", .from = "2026-03-10T13:00:00Z"}, "search",
                            identity, OutputFormat::Yaml, true, h.services(), failed));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, CliErrorCode::Usage);
  // The whole YAML envelope, ending in a blank line.
  EXPECT_EQ(failed.str(),
            "schemaVersion: 1\ncommand: search\nclient:\n  label: Agent\n  source: explicit\n"
            "error:\n  code: usage\n  message: \"--from is in the future, and nothing is recorded "
            "after now\"\n  retryable: false\n\n");
}

// A stream buffer that notes how many passes had given freed memory back when the first byte of
// the envelope reached it.
class PassNotingBuffer final : public std::stringbuf {
 public:
  // Stays empty until the first byte arrives, then keeps that first reading.
  std::optional<std::uint64_t> passes_at_first_write;

 private:
  // Both write paths note, so whichever one the stream uses first records the count.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    note();
    return std::stringbuf::xsputn(data, size);
  }
  int_type overflow(int_type c) override {
    note();
    return std::stringbuf::overflow(c);
  }
  void note() {
    // Later writes leave the first reading as it is.
    if (!passes_at_first_write) passes_at_first_write = sql::freed_memory_passes();
  }
};

// Once the request has ended, answered or failed, what it freed goes back in one pass before the
// envelope is written, so that a command waiting on a slow reader holds little more than its
// answer.
TEST(RunDataCommand, GivesWhatTheRequestFreedBackInOnePassBeforeTheEnvelopeIsWritten) {
#if !defined(ZARVO_WITH_JEMALLOC)
  // Without that allocator the check cannot apply, so the test is skipped.
  GTEST_SKIP() << "the sanitized build keeps the sanitizers' allocator";
#else
  struct Case {
    const char* label;
    AppResult<BrokeredCaptureResponse> answer;
    bool answered;
  };
  // One answered and one failed request, so both endings are covered.
  const Case cases[] = {
      {"answered", BrokeredCaptureResponse(search_answer(false)), true},
      {"failed", AppInfraError::Message("disk I/O error"), false},
  };
  auto identity = *BrokerClientIdentity::create("Agent", BrokerClientIdentitySource::Explicit);
  for (const Case& c : cases) {
    Harness h;
    h.grant(std::nullopt);
    h.ops->answers = {c.answer};
    PassNotingBuffer buffer;
    std::ostream out(&buffer);
    // Counts are compared against this baseline, as earlier tests may already have given memory
    // back.
    const std::uint64_t passes = sql::freed_memory_passes();
    const auto outcome = testing::run_async(run_data_command_with(
        SearchArgs{.query = "q"}, "search", identity, std::nullopt, true, h.services(), out));
    EXPECT_EQ(outcome.has_value(), c.answered) << c.label;
    ASSERT_TRUE(buffer.passes_at_first_write) << c.label;
    // Exactly one pass had happened when the first byte was written.
    EXPECT_EQ(*buffer.passes_at_first_write, passes + 1) << c.label;
    // And no further pass came after writing.
    EXPECT_EQ(sql::freed_memory_passes(), passes + 1) << c.label;
    // The buffer holds one complete JSON document in both cases, the failure included.
    EXPECT_TRUE(Json::accept(buffer.str())) << c.label;
  }
#endif
}

}  // namespace
}  // namespace zarvo
