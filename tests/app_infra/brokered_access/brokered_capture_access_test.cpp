// The grant check, refresh and audit around every brokered request, on real grants and audit files
// and real capture indexes: who is refused, what is opened, what is recorded, and what replaces an
// answer when its audit event cannot be stored.
#include "app_infra/brokered_access/brokered_capture_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_dispatch_fixture.h"

namespace zarvo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::AppGrant;
using testing::AuditRecord;
using testing::BrokerDispatchFixture;
using testing::kDispatchHour;
using testing::kDispatchNow;

// Every audit event in these tests is stamped with this fixture time.
constexpr std::uint64_t kNow = kDispatchNow;

// What the search operation saw of the request it served.
struct SeenRequests {
  // Holds one entry per search served, listing the ids of the grants its context carried, in
  // order.
  std::vector<std::vector<std::string>> grant_ids;
};

// Answers with the capture time of frame 1, so the answer shows which index was read.
asio::awaitable<AppResult<BrokeredCaptureResponse>> search_reading_frame(
    const AppInfra& infra, std::vector<BrokerGrant> grants, std::shared_ptr<SeenRequests> seen) {
  std::vector<std::string> ids;
  for (const auto& grant : grants) ids.push_back(grant.id);
  seen->grant_ids.push_back(std::move(ids));
  // Frame 1 is read through the index the broker opened for this request, and a read error is
  // passed back as the operation's error.
  auto frame = co_await infra.get_frame(1);
  if (!frame) co_return frame.error();
  BrokerSearchResponse response;
  response.limit = 20;
  response.results.push_back({.id = "f1", .kind = "frame", .started_at = (*frame)->captured_at});
  co_return BrokeredCaptureResponse(std::move(response));
}

// Only search is plugged in; the other operations stay empty.
BrokerOperations reading_operations(std::shared_ptr<SeenRequests> seen) {
  BrokerOperations operations;
  operations.search = [seen](BrokerOperationContext context, const AppInfra& infra,
                             BrokerSearchRequest) {
    return search_reading_frame(infra, std::move(context.grants), seen);
  };
  return operations;
}

// Every operation of kinds 1 to 6 answers `answer`.
BrokerOperations answering(AppResult<BrokeredCaptureResponse> answer) {
  BrokerOperations ops;
  // The third parameter is generic, so one lambda fits every operation's request type; each call
  // hands back a copy of the same answer.
  auto reply = [answer](BrokerOperationContext, const AppInfra&, auto) {
    return testing::answer_with(answer);
  };
  ops.search = reply;
  ops.show_text = reply;
  ops.timeline = reply;
  ops.speakers = reply;
  ops.recall_context = reply;
  ops.activities = reply;
  return ops;
}

// The record of a refusal without a grant has the client named twice, the command type, the
// fixture time, no results, no grant id and the outcome "denied".
AuditRecord denied_event(std::string command_type) {
  return AuditRecord{"agent", "agent",      "explicit", std::move(command_type), kNow, 0,
                     "none",  std::nullopt, "denied"};
}

TEST(BrokeredCaptureAccess, ClientWithoutActiveGrantIsRefusedAuditedAsDeniedAndOpensNothing) {
  BrokerDispatchFixture f;
  // Points the save directory at a path that must never come into existence, which shows that no
  // index is opened.
  f.use_save_dir(f.dir("never"));
  auto blocked = BrokerDispatchFixture::grant("g1", "agent");
  blocked.blocked = true;
  blocked.blocked_at_unix_ms = 5;
  struct Case {
    std::string name;
    std::optional<std::vector<AppGrant>> grants;  // nothing: no grants file
    BrokeredCaptureRequest request;
    std::string command_type;
  };
  // The 30-day case passes 2,592,000,000 ms, which is 30 × 86,400,000. Every request kind except
  // the auth status is refused the same way.
  const Case cases[] = {
      {"no grants file", std::nullopt, BrokerSearchRequest{.query = "q"}, "search"},
      {"blocked grant", std::vector{blocked}, BrokerSearchRequest{.query = "q"}, "search"},
      {"another client's grant", std::vector{BrokerDispatchFixture::grant("g1", "other agent")},
       BrokerSearchRequest{.query = "q"}, "search"},
      {"grant unused for 30 days",
       std::vector{BrokerDispatchFixture::grant("g1", "agent", 2'592'000'000)},
       BrokerSearchRequest{.query = "q"}, "search"},
      {"show text", std::nullopt, BrokeredCaptureRequest::ShowText{"f1"}, "show_text"},
      {"timeline", std::nullopt, BrokerTimelineRequest{.from = "a", .to = "b"}, "timeline"},
      {"speakers", std::nullopt, BrokerSpeakersRequest{}, "speakers"},
      {"recall", std::nullopt, BrokerRecallContextRequest{.query = "q"}, "recall_context"},
      {"activities", std::nullopt, BrokerActivitiesRequest{.from = "a", .to = "b"}, "activities"},
      {"open", std::nullopt, BrokeredCaptureRequest::OpenInZarvo{"f1:gg1"}, "open_in_zarvo"},
      {"captured url", std::nullopt, BrokeredCaptureRequest::OpenCapturedUrl{"f1"},
       "open_captured_url"},
  };
  // One broker serves every case. The grants file is rewritten or removed before each one, so the
  // grants are read again per request.
  const auto broker = f.broker(answering(BrokerSearchResponse{}));
  std::size_t events = 0;
  for (const auto& c : cases) {
    if (c.grants) f.app().write_grants(*c.grants);
    if (!c.grants) fs::remove(f.app().grants_path());
    auto answer = f.execute(broker, "agent", c.request);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    EXPECT_EQ(answer->value,
              BrokeredCaptureResponse(BrokerErrorResponse::authorization_required()).value)
        << c.name;
    const auto audit = f.audit_events();
    // Each refusal appends exactly one denied event.
    ASSERT_EQ(audit.size(), ++events) << c.name;
    EXPECT_EQ(audit.back(), denied_event(c.command_type)) << c.name;
  }
  EXPECT_EQ(f.opens(), 0);
  EXPECT_FALSE(fs::exists(f.dir("never")));
}

// Without a grants file, the status says authorization is required. With one grant last used two
// hours ago, it counts 1 active grant and needs no authorization.
TEST(BrokeredCaptureAccess, AuthStatusIsAnsweredFromTheGrantsAloneAndNeverAudited) {
  BrokerDispatchFixture f;
  const auto broker = f.broker();
  auto answer = f.execute(broker, "agent", BrokeredCaptureRequest::AuthStatus{});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, BrokeredCaptureResponse(authorization_required_auth_status()).value);

  const auto idle = BrokerDispatchFixture::grant("g1", "agent", 2 * kDispatchHour);
  f.app().write_grants({idle});
  answer = f.execute(broker, "agent", BrokeredCaptureRequest::AuthStatus{});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, BrokeredCaptureResponse(BrokerAuthStatus{std::nullopt, 1, false}).value);
  EXPECT_EQ(f.opens(), 0);
  EXPECT_FALSE(fs::exists(f.app().audit_path()));
  // The status request does not count as a use of the grant.
  EXPECT_EQ(f.app().read_grants()["grants"][0]["lastUsedAtUnixMs"], idle.last_used_at_unix_ms);
}

TEST(BrokeredCaptureAccess, ServedRequestRunsUnderTheFoundGrantOnAnIndexOpenedAfresh) {
  BrokerDispatchFixture f;
  auto blocked = BrokerDispatchFixture::grant("g0", "agent");
  blocked.blocked = true;
  // g0 is blocked and g-other belongs to another client. Of the rest, g1 is taken even though its
  // client is written "Agent", and g2 is not used.
  f.app().write_grants({blocked, BrokerDispatchFixture::grant("g-other", "other"),
                        BrokerDispatchFixture::grant("g1", "Agent"),
                        BrokerDispatchFixture::grant("g2", "agent")});
  auto seen = std::make_shared<SeenRequests>();
  const auto broker = f.broker(reading_operations(seen));
  const auto first_capture_of = [&](const AppResult<BrokeredCaptureResponse>& answer) {
    EXPECT_TRUE(answer) << answer.error().message();
    const auto* search = std::get_if<BrokerSearchResponse>(&answer->value);
    return search && search->results.size() == 1 ? search->results[0].started_at : "";
  };

  // The fixture's first save directory holds a frame captured at 08:00 and save-b holds one at
  // 09:00, so each answer shows which index was read.
  EXPECT_EQ(first_capture_of(f.execute(broker, "agent", BrokerSearchRequest{.query = "q"})),
            "2026-04-10T08:00:00Z");
  // The save directory is looked up again for the next request, here through the settings.
  f.use_save_dir(std::nullopt);
  testing::write_file(f.config_dir() / "recording-settings.json",
                      R"({"saveDirectory":")" + f.dir("save-b").string() + R"("})");
  EXPECT_EQ(first_capture_of(f.execute(broker, "agent", BrokerSearchRequest{.query = "q"})),
            "2026-04-10T09:00:00Z");

  // There are two opens for two requests: the index is opened again each time and not kept.
  EXPECT_EQ(f.opens(), 2);
  EXPECT_EQ(seen->grant_ids, (std::vector<std::vector<std::string>>{{"g1"}, {"g1"}}));
  // The result count is the one search result the operation returned.
  const AuditRecord served{"agent", "agent",       "explicit", "search", kNow,
                           1,       "time_scoped", "g1",       "success"};
  EXPECT_EQ(f.audit_events(), (std::vector<AuditRecord>{served, served}));
}

TEST(BrokeredCaptureAccess, LastUseIsRefreshedOnlyOnceItIsMoreThanAnHourOld) {
  BrokerDispatchFixture f;
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent", 2 * kDispatchHour)});
  const auto broker = f.broker(answering(BrokerSearchResponse{}));
  const auto last_used = [&] {
    return f.app().read_grants()["grants"][0]["lastUsedAtUnixMs"].get<std::uint64_t>();
  };
  struct Step {
    std::uint64_t at;
    std::uint64_t last_used;
  };
  // Each step is the request time and the expected lastUsedAtUnixMs. The grant starts two hours
  // idle, so the first request refreshes it to kNow. Half an hour and exactly one hour later it
  // stays, and one millisecond past the hour it is rewritten.
  const Step steps[] = {
      {kNow, kNow},
      {kNow + kDispatchHour / 2, kNow},
      {kNow + kDispatchHour, kNow},
      {kNow + kDispatchHour + 1, kNow + kDispatchHour + 1},
  };
  for (const auto& step : steps) {
    f.clock().set(static_cast<std::int64_t>(step.at));
    ASSERT_TRUE(f.execute(broker, "agent", BrokerSearchRequest{.query = "q"}));
    EXPECT_EQ(last_used(), step.last_used) << step.at;
  }
}

TEST(BrokeredCaptureAccess, RefreshThatCannotWriteDoesNotStopTheRequest) {
  BrokerDispatchFixture f;
  const auto idle = BrokerDispatchFixture::grant("g1", "agent", 2 * kDispatchHour);
  f.app().write_grants({idle});
  // A directory at the lock's path keeps the refresh from writing. The answer and its audit event
  // still come through, and the last use keeps its old value.
  fs::create_directories(f.config_dir() / "broker-grants.lock");  // the lock cannot be opened
  const auto broker = f.broker(answering(BrokerSearchResponse{}));
  auto answer = f.execute(broker, "agent", BrokerSearchRequest{.query = "q"});
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->kind(), 1u);
  EXPECT_EQ(f.app().read_grants()["grants"][0]["lastUsedAtUnixMs"], idle.last_used_at_unix_ms);
  EXPECT_EQ(f.audit_events().size(), 1u);
}

TEST(BrokeredCaptureAccess, FailedAuditAppendReplacesAnswersUnderAGrantButNotTheRefusalWithout) {
  BrokerDispatchFixture f;
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  // The audit lock is blocked the same way, so no event can be stored.
  fs::create_directories(f.config_dir() / "broker-audit.lock");  // every append fails
  struct Case {
    std::string name;
    std::string client;
    AppResult<BrokeredCaptureResponse> operation_answer;
    BrokeredCaptureRequest request;
    bool refused;  // else the append's error
  };
  // Under a grant every outcome is audited, so a failed append turns an answer, an operation's
  // refusal or the captured-url refusal into an Io error. A client without a grant still gets its
  // refusal, even though its denied event is lost too.
  const Case cases[] = {
      {"answer under a grant", "agent", BrokerSearchResponse{}, BrokerSearchRequest{}, false},
      {"operation's refusal under a grant", "agent", outside_scope_error(), BrokerSearchRequest{},
       false},
      {"captured url refused under a grant", "agent", BrokerSearchResponse{},
       BrokeredCaptureRequest::OpenCapturedUrl{"f1"}, false},
      {"client without a grant", "stranger", BrokerSearchResponse{}, BrokerSearchRequest{}, true},
  };
  for (const auto& c : cases) {
    const auto broker = f.broker(answering(c.operation_answer));
    auto answer = f.execute(broker, c.client, c.request);
    if (c.refused) {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(answer->value,
                BrokeredCaptureResponse(BrokerErrorResponse::authorization_required()).value);
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().kind(), AppInfraError::Kind::Io) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(f.app().audit_path()));
}

TEST(BrokeredCaptureAccess, FaultsAreReturnedUnauditedWhileRefusalsUnderAGrantAreAudited) {
  struct Case {
    std::string name;
    std::function<void(BrokerDispatchFixture&)> arrange;
    BrokerOperations operations;
    BrokeredCaptureRequest request;
    std::optional<std::string> error;  // else a refusal with this message below
    std::string refusal = "";
    int opens;
  };
  const auto with_grant = [](BrokerDispatchFixture& f) {
    f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  };
  // Faults come back as errors with no audit event: an operation's error, an unreadable grants
  // file, an unresolved save directory or an operation not plugged in. An unreadable grants file
  // or a missing save directory stops before any index is opened, while an unplugged operation is
  // found only after the open.
  const Case cases[] = {
      {"operation error", with_grant,
       answering(AppInfraError::InvalidSearchRequest("cursor is not a valid search cursor")),
       BrokerSearchRequest{}, "invalid search request: cursor is not a valid search cursor", "", 1},
      {"unreadable grants file",
       [](BrokerDispatchFixture& f) {
         fs::create_directories(f.config_dir());
         testing::write_file(f.app().grants_path(), "{");
       },
       answering(BrokerSearchResponse{}), BrokerSearchRequest{}, "json error", "", 0},
      {"no save directory setting",
       [&](BrokerDispatchFixture& f) {
         with_grant(f);
         f.use_save_dir(std::nullopt);
       },
       answering(BrokerSearchResponse{}), BrokerSearchRequest{},
       "failed to resolve Zarvo saveDirectory from recording settings", "", 0},
      {"operation not plugged in", with_grant, BrokerOperations{},
       BrokerTimelineRequest{.from = "a", .to = "b"},
       "brokered operation is not available: timeline", "", 1},
      {"operation's refusal", with_grant, answering(invalid_opaque_id_error()),
       BrokeredCaptureRequest::ShowText{"hello"}, std::nullopt, "invalid opaque result id", 1},
      {"captured url", with_grant, answering(BrokerSearchResponse{}),
       BrokeredCaptureRequest::OpenCapturedUrl{"f1"}, std::nullopt,
       std::string(kAuthorizationRequiredMessage), 0},
  };
  for (const auto& c : cases) {
    BrokerDispatchFixture f;
    c.arrange(f);
    auto answer = f.execute(f.broker(c.operations), "agent", c.request);
    EXPECT_EQ(f.opens(), c.opens) << c.name;
    if (c.error) {
      ASSERT_FALSE(answer) << c.name;
      // Only the start of the message is compared; whatever follows the listed text is not
      // checked.
      EXPECT_EQ(answer.error().message().substr(0, c.error->size()), *c.error) << c.name;
      EXPECT_TRUE(f.audit_events().empty()) << c.name;
      continue;
    }
    // Refusals under grant g1 are recorded as scope_rejected with no results. This includes the
    // captured-url request, which gets the authorization text without any index being opened.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    ASSERT_NE(answer->refusal(), nullptr) << c.name;
    EXPECT_EQ(answer->refusal()->message, c.refusal) << c.name;
    const auto audit = f.audit_events();
    ASSERT_EQ(audit.size(), 1u) << c.name;
    EXPECT_EQ(audit[0].outcome, "scope_rejected") << c.name;
    EXPECT_EQ(audit[0].result_count, 0u) << c.name;
    EXPECT_EQ(audit[0].grant_id, "g1") << c.name;
  }
}

// A save directory without a capture index used to fail with the engine's bare "unable to open
// database file". The error names the database file and the setting that named its save
// directory, while it stays the engine's error with the same beginning and code; the identity
// file and the key written on the way are kept.
TEST(BrokeredCaptureAccess, AMissingCaptureIndexIsNamedWithTheSettingItCameFrom) {
  struct Case {
    std::string name;
    bool in_settings_file;
  };
  // Each case names where the save directory came from: the environment variable or the settings
  // file.
  for (const Case& c : {Case{"ZARVO_SAVE_DIRECTORY", false}, Case{"recording settings", true}}) {
    SCOPED_TRACE(c.name);
    BrokerDispatchFixture f;
    f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
    const fs::path save_dir = f.dir("mistyped");
    const fs::path settings = f.config_dir() / "recording-settings.json";
    if (c.in_settings_file) {
      f.use_save_dir(std::nullopt);
      testing::write_file(settings, R"({"saveDirectory":")" + save_dir.string() + R"("})");
    } else {
      f.use_save_dir(save_dir);
    }
    // A key is written on the way even though the open then fails; the count taken here lets the
    // later check expect exactly one more.
    const auto keys_before = std::distance(fs::directory_iterator(f.key_dir()), {});
    auto answer = f.execute(f.broker(answering(BrokerSearchResponse{})), "agent",
                            BrokerSearchRequest{.query = "q"});
    ASSERT_FALSE(answer);
    const std::string setting =
        c.in_settings_file ? "the saveDirectory of " + settings.string() : "ZARVO_SAVE_DIRECTORY";
    // The message is the engine's text, then the path of db/app.sqlite3 under the save directory,
    // then where that directory was named: the environment variable or the saveDirectory of the
    // settings file.
    EXPECT_EQ(answer.error().message(),
              "database error: error returned from database: (code: 14) unable to open database "
              "file: " +
                  (save_dir / "db" / "app.sqlite3").string() +
                  ", the capture index in the save directory named by " + setting);
    EXPECT_EQ(answer.error().kind(), AppInfraError::Kind::Sql);
    ASSERT_NE(answer.error().sql_error(), nullptr);
    EXPECT_EQ(answer.error().sql_error()->code, 14);
    EXPECT_TRUE(fs::exists(save_dir / "db" / "capture-index.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.key_dir()), {}), keys_before + 1);
    // The failure is a fault, so it is not audited.
    EXPECT_TRUE(f.audit_events().empty());
  }
}

TEST(BrokeredCaptureAccess, BlockingAClientEndsItsAccess) {
  BrokerDispatchFixture f;
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  const auto broker = f.broker(answering(BrokerSearchResponse{}));
  ASSERT_EQ(f.execute(broker, "agent", BrokerSearchRequest{})->kind(), 1u);
  // Blocking "Agent" marks the grant of client "agent" as blocked, and the very next request from
  // that client is refused.
  auto blocked = broker.block_client("Agent");
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(*blocked);
  auto grants = broker.list_grants();
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->grants.size(), 1u);
  EXPECT_TRUE(grants->grants[0].blocked);
  EXPECT_EQ(f.execute(broker, "agent", BrokerSearchRequest{})->value,
            BrokeredCaptureResponse(BrokerErrorResponse::authorization_required()).value);
}

TEST(BrokeredCaptureAccess, HandleCannotBeBuiltWithoutAConfigurationDirectory) {
  BrokerServices services;
  // With no environment variables and no user database home, no configuration directory can be
  // found, so building the handle fails.
  services.environment.variable = [](std::string_view) { return std::optional<std::string>(); };
  services.environment.user_database_home = [] { return std::optional<std::string>(); };
  auto broker = BrokeredCaptureAccess::from_app_identifier("app.zarvo", std::move(services));
  ASSERT_FALSE(broker);
  EXPECT_EQ(broker.error().message(), "failed to resolve Zarvo app config dir");
}

}  // namespace
}  // namespace zarvo
