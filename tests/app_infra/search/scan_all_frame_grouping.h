// Frame grouping as first written: each hit asks every open group in opening order. Kept as the
// reference for the keyed grouper, which must form exactly these groups.
#pragma once

#include <cstdint>
#include <vector>

#include "app_infra/search/search_hits.h"

namespace zarvo::search::testing {

struct ScannedFrameGroups {
  std::vector<std::vector<FrameHit>> groups;  // in opening order, each opener first
  std::uint64_t comparisons = 0;              // opener-against-hit comparisons made
};

ScannedFrameGroups scan_all_frame_grouping(const std::vector<FrameHit>& hits);

}  // namespace zarvo::search::testing
