// One page of brokered search results from the engine's two ranked lists: screen and audio hits
// merged by rank, each named by a signed opaque result id, screen addresses passed through the URL
// guard, and the cursor that continues both lists from where this page stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app_infra/brokered_access/search_cursor.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"
#include "app_infra/search/search_response.h"

namespace zarvo {

// -1, 0 or 1 as `a` sorts before, with or after `b` in the total order of 64-bit floating-point
// numbers: negative not-a-number values first, then -infinity, ..., -0 before +0, ..., +infinity,
// positive not-a-number values last.
int total_order_compare(double a, double b);

// Takes results from the heads of the two lists until `limit` are taken or both are empty: the
// lower rank first; at equal ranks the later `started_at` (compared byte by byte), the screen
// result on an exact tie. Audio results carry their segment's turns from `turns`. The next cursor
// is given when either list was not taken whole or the engine has more, on the request cursor's
// snapshot (the engine's on a first page) with each offset advanced by the results taken from its
// list. `speaker_coverage`, `scope_clamped` and `required_scope` are left for the caller.
BrokerSearchResponse map_search_response(const search::SearchCaptureResponse& response,
                                         std::uint32_t limit,
                                         const std::optional<BrokerSearchCursor>& cursor,
                                         std::string_view grant_id,
                                         std::span<const std::uint8_t> secret,
                                         const SpeakerTurnsBySegment& turns);

}  // namespace zarvo
