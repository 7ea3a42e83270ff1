// The data views: the JSON values that the data commands print as their envelope's `data` and the
// MCP tools return. Keys keep the order given here; an absent optional member, and an empty list
// of speakers or turns, is left out, never written as null. Values move over unchanged.
#pragma once

#include <nlohmann/json.hpp>

#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/brokered_access/show_text_records.h"
#include "app_infra/brokered_access/timeline_records.h"

namespace zarvo {

// {appBundleId?, appName?, windowTitle?, url?}
nlohmann::ordered_json search_result_context_data(const BrokerSearchResultContext& context);

// SearchData: {results: [{id, kind, snippet, startedAt, endedAt, context?, spanStartMs?,
// spanEndMs?, turns?}], limit, nextCursor?, speakerCoverage?, scopeClamped, requiredScope?}
nlohmann::ordered_json map_search_data(BrokerSearchResponse response);

// TimelineData: {intervals: [{kind, startedAt, endedAt ("" when absent), opaqueId?, context?,
// turns?}], limit, truncated, coveredFrom?, coveredTo?, speakerCoverage?, scopeClamped,
// requiredScope?}
nlohmann::ordered_json map_timeline_data(BrokerTimelineResponse response);

// ShowTextData: {id, kind, text, speakers?, turns?}
nlohmann::ordered_json show_text_data(BrokerShowTextResponse response);

// OpenData: {id, opened}
nlohmann::ordered_json open_data(BrokerOpenInZarvoResponse response);

}  // namespace zarvo
