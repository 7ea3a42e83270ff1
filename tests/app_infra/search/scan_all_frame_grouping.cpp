// The reference frame grouping: one pass over the open groups per hit.
#include "scan_all_frame_grouping.h"

#include "capture_screen/equivalence_proof.h"
#include "capture_screen/frame_equivalence_scope.h"

namespace zarvo::search::testing {

namespace {

// A frame is complete only when its equivalence is Ready and its hint, proof and version are all
// present.
bool complete(const Frame& frame) {
  const auto& e = frame.equivalence;
  return e.status == FrameEquivalenceStatus::Ready && e.hint && e.proof && e.version;
}

// Frames of another session are always refused. An incomplete opener takes only a hit of its own
// frame id. A complete opener needs a complete frame with equal scope and version, and proofs that
// match under that version.
bool opener_accepts(const Frame& opener, const Frame& frame) {
  if (opener.session_id != frame.session_id) return false;
  if (!complete(opener)) return frame.id == opener.id;
  if (!complete(frame)) return false;
  if (CapturedFrameEquivalenceScope::from_frame(opener) !=
      CapturedFrameEquivalenceScope::from_frame(frame)) {
    return false;
  }
  if (*opener.equivalence.version != *frame.equivalence.version) return false;
  return captured_frame_equivalence_proofs_match(
      *opener.equivalence.version, *opener.equivalence.proof, *frame.equivalence.proof);
}

}  // namespace

ScannedFrameGroups scan_all_frame_grouping(const std::vector<FrameHit>& hits) {
  ScannedFrameGroups out;
  for (const auto& hit : hits) {
    bool joined = false;
    for (auto& group : out.groups) {
      // Every group consulted counts, including the one that accepts, so a hit that joins the
      // third group adds 3.
      ++out.comparisons;
      if (opener_accepts(group.front().frame, hit.frame)) {
        group.push_back(hit);
        joined = true;
        break;
      }
    }
    // A hit that no group accepted opens a new group and becomes its opener.
    if (!joined) out.groups.push_back({hit});
  }
  return out;
}

}  // namespace zarvo::search::testing
