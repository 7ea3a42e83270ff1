// The recall request: the user's conclusions and activities most relevant to a free-text query,
// optionally limited in time, for an assistant that wants background about the user. Sensitive
// records are dropped before anything is scored, so they count neither as candidates nor in the
// document frequencies. Any active grant allows recall over all stored user context: the bounds
// are not clamped to the grant window, and a bound that is blank or does not parse is ignored.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/recall_records.h"
#include "capture_types/user_context_records.h"

namespace zarvo {

// Activities returned when the request gives no limit; a given limit is clamped to 1..20.
inline constexpr std::uint32_t kRecallDefaultLimit = 8;
inline constexpr std::uint32_t kRecallMaxLimit = 20;
// Conclusions returned at most while a time bound is in force.
inline constexpr std::size_t kRecallBoundedConclusionLimit = 3;
// The newest activities that the store hands over for ranking.
inline constexpr std::int64_t kRecallActivityFetchLimit = 200;

// The Unix milliseconds of an RFC 3339 text (trimmed of white space first), sub-millisecond
// digits cut off toward zero; nothing for an absent or blank text or one that does not parse.
std::optional<std::int64_t> recall_bound_to_unix_ms(std::optional<std::string_view> text);

// The visible, non-sensitive conclusions ranked against the tokens (score, then confidence),
// or by confidence alone without tokens; without tokens and with a bound in force, none.
std::vector<BrokerRecalledConclusion> select_relevant_conclusions(
    const std::vector<Conclusion>& conclusions, const std::vector<std::string>& tokens,
    std::size_t limit, bool no_bounds);

// The non-sensitive activities ranked against the tokens (score, then start, latest first), or
// by start alone without tokens. A token may also be found in the category name.
std::vector<BrokerRecalledActivity> select_relevant_activities(
    const std::vector<Activity>& activities, const std::vector<std::string>& tokens,
    std::size_t limit);

// A stored user-context time as answers show it: RFC 3339 in UTC, a negative time as the epoch.
std::string format_user_context_ms(std::int64_t unix_ms);

// An activity as answers show it: category and focus by name, times by format_user_context_ms.
BrokerRecalledActivity recalled_activity(const Activity& activity);

// The recall answer, or the authorization-required refusal when no grant is given; a failing
// store query fails the request.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_recall_context(
    BrokerOperationContext context, const AppInfra& infra, BrokerRecallContextRequest request);

}  // namespace zarvo
