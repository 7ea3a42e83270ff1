// The broker's answers: one variant per request kind in the same order, and a tenth for refusals,
// which are answers too (audited and handed back), not errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "app_infra/brokered_access/broker_auth_status.h"
#include "app_infra/brokered_access/broker_error_response.h"
#include "app_infra/brokered_access/recall_records.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/brokered_access/show_text_records.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/brokered_access/timeline_records.h"

namespace zarvo {

struct BrokeredCaptureResponse {
  using AuthStatus = BrokerAuthStatus;
  using Search = BrokerSearchResponse;
  using ShowText = BrokerShowTextResponse;
  using Timeline = BrokerTimelineResponse;
  using Speakers = BrokerSpeakersResponse;
  using RecallContext = BrokerRecallContextResponse;
  using Activities = BrokerActivitiesResponse;
  using OpenInZarvo = BrokerOpenInZarvoResponse;
  using OpenCapturedUrl = BrokerOpenCapturedUrlResponse;
  using Error = BrokerErrorResponse;

  using Variant = std::variant<AuthStatus, Search, ShowText, Timeline, Speakers, RecallContext,
                               Activities, OpenInZarvo, OpenCapturedUrl, Error>;

  BrokeredCaptureResponse(AuthStatus answer) : value(std::move(answer)) {}       // NOLINT: implicit
  BrokeredCaptureResponse(Search answer) : value(std::move(answer)) {}           // NOLINT
  BrokeredCaptureResponse(ShowText answer) : value(std::move(answer)) {}         // NOLINT
  BrokeredCaptureResponse(Timeline answer) : value(std::move(answer)) {}         // NOLINT
  BrokeredCaptureResponse(Speakers answer) : value(std::move(answer)) {}         // NOLINT
  BrokeredCaptureResponse(RecallContext answer) : value(std::move(answer)) {}    // NOLINT
  BrokeredCaptureResponse(Activities answer) : value(std::move(answer)) {}       // NOLINT
  BrokeredCaptureResponse(OpenInZarvo answer) : value(std::move(answer)) {}      // NOLINT
  BrokeredCaptureResponse(OpenCapturedUrl answer) : value(std::move(answer)) {}  // NOLINT
  BrokeredCaptureResponse(Error refusal) : value(std::move(refusal)) {}          // NOLINT

  // The variant number: the request's kind number, or 9 for a refusal.
  std::size_t kind() const { return value.index(); }
  // The refusal this answer carries, or null.
  const BrokerErrorResponse* refusal() const { return std::get_if<Error>(&value); }

  friend bool operator==(const BrokeredCaptureResponse&, const BrokeredCaptureResponse&) = default;

  Variant value;
};

// The resultCount of the answer's audit event: the number of results, intervals, speakers or
// activities; conclusions plus activities for recall; 1 for show text and the open answers; 0 for
// a refusal and the auth status. Counts beyond the 32-bit range are capped.
std::uint32_t audit_result_count(const BrokeredCaptureResponse& response);

// The status that asks for approval: the authorization-required message, no active grant.
BrokerAuthStatus authorization_required_auth_status();

}  // namespace zarvo
