// Authorizing a presented opaque result id on a real capture index: the id must verify, be bound
// to a grant of the request, and name a capture that still exists inside that grant's window.
#include "app_infra/brokered_access/opaque_authorization.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app_infra/brokered_access/broker_test_clock.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo {
namespace {

constexpr std::int64_t kNow = 1775822400000;  // 2026-04-10T12:00:00Z

// Sets only id, label and scope; every other grant field keeps its default.
BrokerGrant grant(std::string id, BrokerGrantScope scope) {
  return BrokerGrant{.id = std::move(id), .label = "agent", .scope = scope};
}

// Rows are written through the fixture first, then the save directory is opened read-only. Every
// presented id is authorized against that one opened infra under a fixed clock.
TEST(OpaqueAuthorization, AcceptsOnlyGenuineBoundIdsOfLiveCapturesInsideTheWindow) {
  fixtures::OpenedIndex index;
  // The one-day window starts at 2026-04-09T12:00:00Z.
  const auto& fixture = index.fixture();
  // With the one-day window ending at kNow, frame 1 falls inside and frame 2 lies one millisecond
  // before the start. Frame 3 names the start instant through a +02:00 offset, and frame 4 holds
  // text that is no time at all.
  fixtures::insert_frame(fixture, {.id = 1, .captured_at = "2026-04-10T08:00:00Z"});
  fixtures::insert_frame(fixture, {.id = 2, .captured_at = "2026-04-09T11:59:59.999Z"});
  fixtures::insert_frame(fixture, {.id = 3, .captured_at = "2026-04-09T14:00:00+02:00"});
  fixtures::insert_frame(fixture, {.id = 4, .captured_at = "not a time"});
  // Recordings count by when they ended. Segment 10 began before the window but ended inside it,
  // 11 ended before it, and 12 ended before it with a start that does not parse.
  fixtures::insert_audio_segment(
      fixture,
      {.id = 10, .started_at = "2026-04-08T00:00:00Z", .ended_at = "2026-04-09T13:00:00Z"});
  fixtures::insert_audio_segment(
      fixture,
      {.id = 11, .started_at = "2026-04-08T00:00:00Z", .ended_at = "2026-04-09T11:00:00Z"});
  fixtures::insert_audio_segment(
      fixture, {.id = 12, .started_at = "garbage", .ended_at = "2026-04-08T00:00:00Z"});
  index.fixture().close();
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = index.fixture().key_dir();
  auto infra =
      index.run(AppInfra::initialize_read_only(index.fixture().save_dir(), std::move(settings)));
  ASSERT_TRUE(infra) << infra.error().message();

  // The authorizer receives the same config directory, so ids signed with this secret are the ones
  // it verifies.
  testing::TempDir config;
  auto secret = load_or_create_opaque_secret(config.path());
  ASSERT_TRUE(secret);
  const auto id = [&](std::string_view kind, std::int64_t row,
                      std::optional<std::string_view> grant_id = "g1") {
    return encode_signed_opaque_id(kind, row, grant_id, *secret);
  };
  // Builds a correctly signed id from any payload, including one the encoder would not produce.
  // The encoder writes negative rows as 0, so "f-1" needs this path.
  const auto signed_payload = [&](const std::string& payload) {
    return payload + "." + opaque_signature(payload, *secret);
  };
  const std::vector<BrokerGrant> one_day = {grant("g1", BrokerGrantScope::RecentDays{1})};
  const std::vector<BrokerGrant> all_history = {
      grant("g1", BrokerGrantScope::AllRetainedHistory{})};

  // Fault means the call itself returned an error; Refused means it succeeded with a refusal that
  // carries a message.
  enum class Expect { Accepted, Refused, Fault };
  struct Case {
    std::string name;
    std::vector<BrokerGrant> grants;
    std::string id;
    Expect expect;
    std::string refusal = "";
  };
  const std::string outside(kOutsideScopeMessage);
  const std::string invalid(kInvalidOpaqueIdMessage);
  // A genuine, bound id can still be refused as outside scope: a missing row, a frame row
  // presented as audio, or a grant id that differs only in case. Only ids that fail to verify or
  // carry no grant get the invalid-id message, and an empty grant list gets the
  // authorization-required one.
  const Case cases[] = {
      {"frame inside the window", one_day, id("frame", 1), Expect::Accepted},
      {"frame at the window start, stored with an offset", one_day, id("frame", 3),
       Expect::Accepted},
      {"frame a millisecond before the window", one_day, id("frame", 2), Expect::Refused, outside},
      {"same frame under all retained history", all_history, id("frame", 2), Expect::Accepted},
      {"deleted frame", one_day, id("frame", 99), Expect::Refused, outside},
      {"negative row id", one_day, signed_payload("f-1:gg1"), Expect::Refused, outside},
      {"frame time that does not parse", one_day, id("frame", 4), Expect::Fault},
      {"unparsed frame time under all retained history", all_history, id("frame", 4),
       Expect::Accepted},
      {"recording that ends inside the window", one_day, id("audio", 10), Expect::Accepted},
      {"recording that ended before the window", one_day, id("audio", 11), Expect::Refused,
       outside},
      {"recording that ended before, start unreadable", one_day, id("audio", 12), Expect::Refused,
       outside},
      {"deleted recording", one_day, id("audio", 77), Expect::Refused, outside},
      {"frame id presented as audio", one_day, id("audio", 1), Expect::Refused, outside},
      {"another grant's id", one_day, id("frame", 1, "g2"), Expect::Refused, outside},
      {"grant id differing in case", one_day, id("frame", 1, "G1"), Expect::Refused, outside},
      {"unbound id", one_day, id("frame", 1, std::nullopt), Expect::Refused, invalid},
      {"forged signature", one_day, "f1:gg1.00000000000000000000000000000000", Expect::Refused,
       invalid},
      {"not an id", one_day, "hello", Expect::Refused, invalid},
      {"no grant", {}, id("frame", 1), Expect::Refused, std::string(kAuthorizationRequiredMessage)},
  };
  // A frame time that will not parse is an error only when a window must be checked; under all
  // retained history the same id is accepted.
  for (const auto& c : cases) {
    auto outcome = index.run(broker_authorize_opaque_reference(config.path(), *infra, c.grants,
                                                               c.id, testing::fixed_clock(kNow)));
    if (c.expect == Expect::Fault) {
      EXPECT_FALSE(outcome) << c.name;
      continue;
    }
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message();
    if (c.expect == Expect::Refused) {
      const auto* refusal = refusal_of(*outcome);
      ASSERT_NE(refusal, nullptr) << c.name;
      EXPECT_EQ(refusal->message, c.refusal) << c.name;
      continue;
    }
    // An accepted outcome carries the presented id unchanged and the id of the grant it was bound
    // to.
    const auto* reference = std::get_if<BrokerOpaqueCaptureReference>(&*outcome);
    ASSERT_NE(reference, nullptr) << c.name << ": " << refusal_of(*outcome)->message;
    EXPECT_EQ(reference->opaque_id, c.id) << c.name;
    EXPECT_EQ(reference->grant_id, "g1") << c.name;
  }
}

}  // namespace
}  // namespace zarvo
