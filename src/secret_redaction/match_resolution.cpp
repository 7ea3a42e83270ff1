// The stable ordering of detector matches and the single pass of the overlap rule.
#include "secret_redaction/match_resolution.h"

#include <algorithm>

namespace zarvo::secret_redaction {

std::vector<Match> order_and_resolve_matches(std::vector<Match> matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::vector<Match> kept;
  kept.reserve(matches.size());
  for (const Match& match : matches) {
    if (match.start == match.end) continue;
    if (kept.empty() || match.start >= kept.back().end) {
      kept.push_back(match);
      continue;
    }
    Match& last = kept.back();
    if (match.end > last.end && match.end - match.start > last.end - last.start) last = match;
  }
  return kept;
}

}  // namespace zarvo::secret_redaction
