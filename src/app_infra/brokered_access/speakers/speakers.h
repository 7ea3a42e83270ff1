// The speakers operation: the people and unnamed voices heard inside the client's grant window,
// with their speaking time and turn counts, most speaking time first, each named by a signed
// handle that a later search or timeline may filter by.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/search/search_request.h"
#include "sql/query.h"

namespace zarvo {

// The effective limit: 20 when absent, 0 raised to 1, at most 100.
std::uint32_t broker_speakers_limit(std::optional<std::uint32_t> limit);

// The statement of the speaker totals: one row per person (a cluster counts for the person its
// link names, else the person it was recognized as) and one per cluster that names no person
// with a profile; turns of recordings overlapping `range` only, when given; names containing
// `name` in any ASCII letter case, when given; at most `limit` + 1 rows, most speaking time first.
sql::QueryBuilder broker_speakers_query(
    const std::optional<search::SearchDateRangeRefinement>& range,
    const std::optional<std::string>& name, std::uint32_t limit);

// The speakers answer under the first grant of the context: the authorization-required refusal when
// there is none; a name filter that is blank, holds U+0000 or is too long to match fails before
// any statement runs (broker_substring_filter); handles carry the grant's id; `truncated` when more
// speakers exist than the limit lets through.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_speakers(
    BrokerOperationContext context, const AppInfra& infra, BrokerSpeakersRequest request);

}  // namespace zarvo
