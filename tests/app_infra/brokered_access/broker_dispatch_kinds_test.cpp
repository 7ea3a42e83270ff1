// Each request kind takes its own road: kinds 1 to 6 reach their own operation on an opened index,
// the open request checks its id before and after opening the index and then hands it to the
// desktop app, and the captured-URL request is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_dispatch_fixture.h"
#include "app_infra/brokered_access/brokered_capture_access.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"

namespace zarvo {
namespace {

namespace asio = boost::asio;
using testing::BrokerDispatchFixture;

// An answer of the kind's own variant whose count tells the kinds apart.
BrokerOperations operations_answering_their_own_kind(std::shared_ptr<std::string> last_id) {
  // Only the six index operations are set; each handler sizes its answer's lists to a different
  // count, so the audit's result_count shows which handler ran.
  BrokerOperations ops;
  // One result, so the audit records a result_count of 1 for the search case.
  ops.search = [](BrokerOperationContext, const AppInfra&, BrokerSearchRequest) {
    BrokerSearchResponse answer;
    answer.results.resize(1);
    return testing::answer_with(BrokeredCaptureResponse(answer));
  };
  // Stores the id it was handed in the shared string, so the test can check afterwards that an id
  // that cannot decode still reached this handler unchanged.
  ops.show_text = [last_id](BrokerOperationContext, const AppInfra&, std::string id) {
    *last_id = id;
    return testing::answer_with(BrokeredCaptureResponse(BrokerShowTextResponse{.id = id}));
  };
  ops.timeline = [](BrokerOperationContext, const AppInfra&, BrokerTimelineRequest) {
    BrokerTimelineResponse answer;
    answer.intervals.resize(3);
    return testing::answer_with(BrokeredCaptureResponse(answer));
  };
  ops.speakers = [](BrokerOperationContext, const AppInfra&, BrokerSpeakersRequest) {
    BrokerSpeakersResponse answer;
    answer.speakers.resize(4);
    return testing::answer_with(BrokeredCaptureResponse(answer));
  };
  // Two conclusions plus three activities; the case table expects a result_count of 5, so the
  // audit counts both lists together.
  ops.recall_context = [](BrokerOperationContext, const AppInfra&, BrokerRecallContextRequest) {
    BrokerRecallContextResponse answer;
    answer.conclusions.resize(2);
    answer.activities.resize(3);
    return testing::answer_with(BrokeredCaptureResponse(answer));
  };
  ops.activities = [](BrokerOperationContext, const AppInfra&, BrokerActivitiesRequest) {
    BrokerActivitiesResponse answer;
    answer.activities.resize(6);
    return testing::answer_with(BrokeredCaptureResponse(answer));
  };
  return ops;
}

// Each case goes through the same broker and fixture in turn, so the index-open count and the
// audit log both grow with every request.
TEST(BrokerDispatch, EachKindReachesItsOwnOperationOnAnIndexOpenedForIt) {
  BrokerDispatchFixture f;
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  auto last_id = std::make_shared<std::string>();
  const auto broker = f.broker(operations_answering_their_own_kind(last_id));
  struct Case {
    BrokeredCaptureRequest request;
    std::size_t kind;
    std::uint32_t result_count;
  };
  const Case cases[] = {
      {BrokerSearchRequest{.query = "q"}, 1, 1},
      // show_text opens the index before it looks at the id, even one that cannot decode.
      {BrokeredCaptureRequest::ShowText{"not an id"}, 2, 1},
      {BrokerTimelineRequest{.from = "a", .to = "b"}, 3, 3},
      {BrokerSpeakersRequest{}, 4, 4},
      {BrokerRecallContextRequest{.query = "q"}, 5, 5},
      {BrokerActivitiesRequest{.from = "a", .to = "b"}, 6, 6},
  };
  // Running count of expected index opens: one per request, so after the k-th case f.opens() must
  // equal k.
  int opens = 0;
  for (const auto& c : cases) {
    auto answer = f.execute(broker, "agent", c.request);
    ASSERT_TRUE(answer) << c.kind << ": " << answer.error().message();
    EXPECT_EQ(answer->kind(), c.kind);
    EXPECT_EQ(f.opens(), ++opens) << c.kind;
    const auto audit = f.audit_events();
    ASSERT_FALSE(audit.empty());
    // audit_command_type is dereferenced without a check, so each of the six request kinds must
    // map to a command name.
    EXPECT_EQ(audit.back().command_type, *audit_command_type(c.request)) << c.kind;
    EXPECT_EQ(audit.back().result_count, c.result_count) << c.kind;
    EXPECT_EQ(audit.back().outcome, "success") << c.kind;
  }
  // The show_text case is the only one that writes last_id, so this proves the undecodable id was
  // passed through to the handler.
  EXPECT_EQ(*last_id, "not an id");
}

// The desktop app's side of the deep link: records the ids it was handed.
struct DeepLinks {
  // Every id handed to the app, in order, including one whose hand-off then fails.
  std::vector<std::string> ids;
  // When set, hand_to_app returns this error instead of success.
  std::optional<AppInfraError> failure;
};

// The id is recorded before the failure check, so a failing hand-off still leaves it in
// links->ids.
asio::awaitable<AppResult<void>> hand_to_app(std::string id, std::shared_ptr<DeepLinks> links) {
  links->ids.push_back(std::move(id));
  if (links->failure) co_return *links->failure;
  co_return AppResult<void>{};
}

// Each case gets a fresh fixture, so the open count and the audit log start empty for every case.
TEST(BrokerDispatch, OpenChecksTheIdAroundOpeningTheIndexThenHandsItToTheApp) {
  enum class Expect { Opened, Refused, Fault };
  struct Case {
    std::string name;
    std::string id;
    bool link_fails;
    Expect expect;
    std::string refusal;
    int opens;
  };
  // Ids are signed with the secret of the fixture's configuration directory, created below.
  const auto make_cases = [](const OpaqueSecret& secret) {
    // Signs a "frame" id for the given frame number and grant with the shared secret; frame 1 is
    // in the index and frame 7 is not.
    const auto id = [&](std::int64_t frame, std::string_view grant) {
      return encode_signed_opaque_id("frame", frame, grant, secret);
    };
    // The opens column shows where each check falls: "hello" is refused with no open, while an
    // unsigned payload, another grant's id and a missing capture are refused only after the index
    // is opened.
    return std::vector<Case>{
        {"good id", id(1, "g1"), false, Expect::Opened, "", 1},
        {"malformed id", "hello", false, Expect::Refused, "invalid opaque result id", 0},
        {"payload without signature", "f1:gg1", false, Expect::Refused, "invalid opaque result id",
         1},
        {"another grant's id", id(1, "g0"), false, Expect::Refused,
         "result is unavailable or outside the grant scope", 1},
        {"capture not in the index", id(7, "g1"), false, Expect::Refused,
         "result is unavailable or outside the grant scope", 1},
        {"desktop app not reached", id(1, "g1"), true, Expect::Fault, "", 1},
    };
  };
  // The probe fixture serves only to create a secret that every case's fixture then reuses.
  BrokerDispatchFixture probe;
  auto probe_secret = load_or_create_opaque_secret(probe.config_dir());
  ASSERT_TRUE(probe_secret);
  for (const auto& c : make_cases(*probe_secret)) {
    BrokerDispatchFixture f;
    // The same secret in this fixture's directory, so the case's id verifies there.
    std::filesystem::create_directories(f.config_dir());
    // Writing the probe's bytes under the secret's file name means this fixture loads that secret
    // rather than creating a new one, so ids signed with the probe's secret verify here.
    testing::write_file(f.config_dir() / "broker-opaque-secret.bin",
                        std::string(probe_secret->begin(), probe_secret->end()));
    f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
    auto links = std::make_shared<DeepLinks>();
    if (c.link_fails) links->failure = AppInfraError::Message("failed to open URL with status 1");
    BrokerOperations ops;
    // Only open_deep_link is set, so any other operation the open request reached would have no
    // handler.
    ops.open_deep_link = [links](std::string id) { return hand_to_app(std::move(id), links); };

    auto answer = f.execute(f.broker(ops), "agent", BrokeredCaptureRequest::OpenInZarvo{c.id});
    // Checked before the switch, so every outcome, the fault included, also pins the number of
    // index opens.
    EXPECT_EQ(f.opens(), c.opens) << c.name;
    const auto audit = f.audit_events();
    switch (c.expect) {
      case Expect::Opened:
        ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
        // A successful open answers with the id and true.
        EXPECT_EQ(answer->value,
                  BrokeredCaptureResponse(BrokerOpenInZarvoResponse{c.id, true}).value);
        EXPECT_EQ(links->ids, std::vector<std::string>{c.id}) << c.name;
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_EQ(audit[0].outcome, "success");
        EXPECT_EQ(audit[0].result_count, 1u);
        break;
      // A refusal is a successful answer that carries a refusal, not an error; it is audited as
      // scope_rejected and the app is never reached.
      case Expect::Refused:
        ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
        ASSERT_NE(answer->refusal(), nullptr) << c.name;
        EXPECT_EQ(answer->refusal()->message, c.refusal) << c.name;
        EXPECT_TRUE(links->ids.empty()) << c.name;
        ASSERT_EQ(audit.size(), 1u) << c.name;
        EXPECT_EQ(audit[0].outcome, "scope_rejected") << c.name;
        EXPECT_EQ(audit[0].command_type, "open_in_zarvo") << c.name;
        break;
      case Expect::Fault:
        // A failed hand-off comes back as the error of execute itself, and no audit event is
        // written for it.
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().message(), "failed to open URL with status 1");
        EXPECT_TRUE(audit.empty()) << c.name;
        break;
    }
  }
}

TEST(BrokerDispatch, MalformedOpenIdIsRefusedBeforeTheSaveDirectoryIsCreated) {
  BrokerDispatchFixture f;
  // Points the save directory at a path that does not yet exist, so its absence afterwards shows
  // that nothing touched it.
  f.use_save_dir(f.dir("never"));
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  auto answer = f.execute(f.broker(), "agent", BrokeredCaptureRequest::OpenInZarvo{"q1:gg1.0123"});
  ASSERT_TRUE(answer);
  // The answer is exactly the invalid-id refusal, given before any index work.
  EXPECT_EQ(answer->value, BrokeredCaptureResponse(invalid_opaque_id_error()).value);
  EXPECT_FALSE(std::filesystem::exists(f.dir("never")));
}

}  // namespace
}  // namespace zarvo
