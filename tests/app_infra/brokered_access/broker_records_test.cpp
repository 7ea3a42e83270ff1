// The request kinds and answer variants keep their fixed order, audit names and result counts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/broker_response.h"

namespace zarvo {
namespace {

// kind() is the request's position in the variant, 0 to 8 in the order listed. The auth status
// request has no audit name; the capture access tests show it is never audited.
TEST(BrokerRecords, EachRequestKindHasItsNumberAndAuditName) {
  struct Case {
    BrokeredCaptureRequest request;
    std::size_t kind;
    std::optional<std::string_view> command_type;
  };
  const Case cases[] = {
      {BrokeredCaptureRequest::AuthStatus{}, 0, std::nullopt},
      {BrokeredCaptureRequest::Search{.query = "q"}, 1, "search"},
      {BrokeredCaptureRequest::ShowText{"f1.x"}, 2, "show_text"},
      {BrokeredCaptureRequest::Timeline{.from = "a", .to = "b"}, 3, "timeline"},
      {BrokeredCaptureRequest::Speakers{}, 4, "speakers"},
      {BrokeredCaptureRequest::RecallContext{.query = "q"}, 5, "recall_context"},
      {BrokeredCaptureRequest::Activities{.from = "a", .to = "b"}, 6, "activities"},
      {BrokeredCaptureRequest::OpenInZarvo{"f1.x"}, 7, "open_in_zarvo"},
      {BrokeredCaptureRequest::OpenCapturedUrl{"f1.x"}, 8, "open_captured_url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.kind(), c.kind);
    EXPECT_EQ(audit_command_type(c.request), c.command_type) << c.kind;
  }
}

TEST(BrokerRecords, AuditResultCountCountsWhatEachAnswerHolds) {
  // Only the sizes matter to the count, so default elements are enough.
  BrokerRecallContextResponse recall;
  recall.conclusions.resize(2);
  recall.activities.resize(3);
  BrokerSearchResponse search;
  search.results.resize(4);
  BrokerTimelineResponse timeline;
  timeline.intervals.resize(6);
  BrokerSpeakersResponse speakers;
  speakers.speakers.resize(7);
  BrokerActivitiesResponse activities;
  activities.activities.resize(8);
  struct Case {
    BrokeredCaptureResponse response;
    std::size_t kind;
    std::uint32_t count;
  };
  // The recall answer counts its conclusions and activities together, 2 + 3 = 5. Answers about one
  // item count 1, and the auth status and the refusal count 0.
  const Case cases[] = {
      {authorization_required_auth_status(), 0, 0},
      {search, 1, 4},
      {BrokerShowTextResponse{.id = "i", .kind = "frame", .text = "t"}, 2, 1},
      {timeline, 3, 6},
      {speakers, 4, 7},
      {recall, 5, 5},
      {activities, 6, 8},
      {BrokerOpenInZarvoResponse{"i"}, 7, 1},
      {BrokerOpenCapturedUrlResponse{"i"}, 8, 1},
      {BrokerErrorResponse::authorization_required(), 9, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.kind(), c.kind);
    EXPECT_EQ(audit_result_count(c.response), c.count) << c.kind;
    // Only the error response, kind 9, reports a refusal.
    EXPECT_EQ(c.response.refusal() != nullptr, c.kind == 9) << c.kind;
  }
}

TEST(BrokerRecords, RefusalTextsAreTheOnesTheFrontEndsCompare) {
  struct Case {
    BrokerErrorResponse refusal;
    std::string message;
  };
  const Case cases[] = {
      {BrokerErrorResponse::authorization_required(),
       "Zarvo UI authorization is required before brokered capture access is available"},
      {outside_scope_error(), "result is unavailable or outside the grant scope"},
      {invalid_opaque_id_error(), "invalid opaque result id"},
      {invalid_speaker_handle_error(), "invalid speaker handle"},
  };
  // Messages are compared in full, and every refusal must be flagged as refused.
  for (const auto& c : cases) {
    EXPECT_EQ(c.refusal.message, c.message);
    EXPECT_TRUE(c.refusal.refused);
  }
  // The auth status for a client without access carries the same text as the refusal, zero active
  // grants and the authorization flag.
  const BrokerAuthStatus status = authorization_required_auth_status();
  EXPECT_EQ(status.message, BrokerErrorResponse::authorization_required().message);
  EXPECT_EQ(status.active_grant_count, 0u);
  EXPECT_TRUE(status.authorization_required);
}

}  // namespace
}  // namespace zarvo
