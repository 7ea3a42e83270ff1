// The activities request: every activity that overlaps a time range within the grant window,
// each with its headline frame's opaque result id and capture context, and how far the
// derivation runs cover the range. Sensitive activities are dropped before the cap is applied.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/recall_records.h"
#include "app_infra/search/search_request.h"

namespace zarvo {

// Activities returned at most; `truncated` tells that more overlapped the range.
inline constexpr std::size_t kActivitiesCap = 500;

inline constexpr std::string_view kActivitiesRangeNotConvertibleMessage =
    "activities range could not be converted to unix milliseconds";

// The clamped range's two texts in Unix milliseconds; AppInfraError::InvalidSearchRequest with
// kActivitiesRangeNotConvertibleMessage when there is no range or either text does not convert.
AppResult<std::pair<std::int64_t, std::int64_t>> activities_range_unix_ms(
    const std::optional<search::SearchDateRangeRefinement>& clamped);

// The answer, or the authorization-required refusal when no grant is given. The requested range
// is clamped to the first grant's window (its errors fail the request); a failing store query,
// metadata read or signing-secret load fails it too, with no partial answer.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_activities(
    BrokerOperationContext context, const AppInfra& infra, BrokerActivitiesRequest request);

}  // namespace zarvo
