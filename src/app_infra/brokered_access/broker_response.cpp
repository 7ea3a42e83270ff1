// The audit result count of each answer variant.
#include "app_infra/brokered_access/broker_response.h"

#include <algorithm>
#include <limits>
#include <string>

namespace zarvo {

namespace {

std::uint32_t capped(std::size_t count) {
  // Clamping happens before narrowing, so a size above 4294967295 is recorded as that maximum
  // instead of wrapping.
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// There is one overload per answer alternative. std::visit needs every alternative to be callable,
// so a new answer kind needs its own count here.
struct ResultCount {
  std::uint32_t operator()(const BrokerAuthStatus&) const { return 0; }
  std::uint32_t operator()(const BrokerSearchResponse& r) const { return capped(r.results.size()); }
  std::uint32_t operator()(const BrokerShowTextResponse&) const { return 1; }
  std::uint32_t operator()(const BrokerTimelineResponse& r) const {
    return capped(r.intervals.size());
  }
  std::uint32_t operator()(const BrokerSpeakersResponse& r) const {
    return capped(r.speakers.size());
  }
  std::uint32_t operator()(const BrokerRecallContextResponse& r) const {
    // The sum is taken in size_t and capped afterwards.
    return capped(r.conclusions.size() + r.activities.size());
  }
  std::uint32_t operator()(const BrokerActivitiesResponse& r) const {
    return capped(r.activities.size());
  }
  std::uint32_t operator()(const BrokerOpenInZarvoResponse&) const { return 1; }
  std::uint32_t operator()(const BrokerOpenCapturedUrlResponse&) const { return 1; }
  std::uint32_t operator()(const BrokerErrorResponse&) const { return 0; }
};

}  // namespace

std::uint32_t audit_result_count(const BrokeredCaptureResponse& response) {
  return std::visit(ResultCount{}, response.value);
}

BrokerAuthStatus authorization_required_auth_status() {
  // A new status is built on each call, copying the shared message constant into its own string.
  return BrokerAuthStatus{std::string(kAuthorizationRequiredMessage), 0, true};
}

}  // namespace zarvo
