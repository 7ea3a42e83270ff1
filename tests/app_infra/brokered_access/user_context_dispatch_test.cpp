// Recall and activities served through the broker handle with this build's operation table: the
// index is opened for the request, the answer comes from the user context, and the audit event
// counts what was returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_dispatch_fixture.h"
#include "fixtures/user_context_rows.h"

namespace zarvo {
namespace {

using testing::AuditRecord;
using testing::BrokerDispatchFixture;

TEST(UserContextDispatch, RecallAndActivitiesAreServedAndAuditedWithTheirCounts) {
  BrokerDispatchFixture f;
  {
    auto index = fixtures::CaptureIndexFixture::create(f.dir("save-u"), f.key_dir());
    for (std::int64_t id = 1; id <= 3; ++id) {
      fixtures::insert_conclusion(
          index,
          {.id = id, .statement = "Ships on time", .confidence = 0.1 * static_cast<double>(id)});
    }
    fixtures::insert_conclusion(index, {.id = 4, .statement = "Votes in every election"});
    const std::int64_t start = 1775808000000;  // 2026-04-10T08:00:00Z
    for (std::int64_t id = 1; id <= 3; ++id) {
      fixtures::insert_activity(
          index,
          fixtures::activity_row(id, "Release", "", start + id * 60'000, start + id * 60'001));
    }
    index.close();
  }
  f.use_save_dir(f.dir("save-u"));
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  const auto broker = f.broker(default_broker_operations());

  auto recalled = f.execute(broker, "agent", BrokerRecallContextRequest{.limit = 2});
  ASSERT_TRUE(recalled) << recalled.error().message();
  const auto* recall = std::get_if<BrokerRecallContextResponse>(&recalled->value);
  ASSERT_NE(recall, nullptr);
  EXPECT_EQ(recall->conclusions.size(), 2u);
  EXPECT_EQ(recall->activities.size(), 2u);

  auto listed = f.execute(broker, "agent",
                          BrokerActivitiesRequest{"2026-04-10T08:00:00Z", "2026-04-10T09:00:00Z"});
  ASSERT_TRUE(listed) << listed.error().message();
  const auto* activities = std::get_if<BrokerActivitiesResponse>(&listed->value);
  ASSERT_NE(activities, nullptr);
  EXPECT_EQ(activities->activities.size(), 3u);

  const auto audit = f.audit_events();
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0].command_type, "recall_context");
  EXPECT_EQ(audit[0].result_count, 4u);
  EXPECT_EQ(audit[1].command_type, "activities");
  EXPECT_EQ(audit[1].result_count, 3u);
  EXPECT_EQ(audit[1].outcome, "success");
  EXPECT_EQ(f.opens(), 2);
}

}  // namespace
}  // namespace zarvo
