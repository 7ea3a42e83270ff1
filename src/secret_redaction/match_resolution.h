// Ordering of the kept detector matches and the overlap rule that decides which of two
// overlapping matches becomes a marker.
#pragma once

#include <vector>

#include "secret_redaction/detectors.h"

namespace zarvo::secret_redaction {

// Sorts `matches` stably by start ascending, then end descending (so equal spans keep collection
// order and the earlier detector wins), then keeps them in one pass:
// - an empty match is ignored;
// - a match starting at or after the last kept match's end is appended;
// - an overlapping match replaces the last kept one only when it ends later and is longer;
//   otherwise it is dropped. A replaced match is dropped whole, so its characters before the
//   replacing match's start stay in clear text.
// The result is ascending and free of overlap.
std::vector<Match> order_and_resolve_matches(std::vector<Match> matches);

}  // namespace zarvo::secret_redaction
