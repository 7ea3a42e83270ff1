// Grouping of fused hits into ranked results: screen hits by frame equivalence (one result per
// screen that stayed the same), audio hits by recording and a 2-second gap.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/search_hits.h"
#include "app_infra/search/search_results.h"
#include "capture_screen/frame_equivalence_scope.h"

namespace zarvo::search {

// IEEE 754 totalOrder on doubles: -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
bool rank_total_less(double a, double b);
bool rank_total_equal(double a, double b);

// Frame groups built hit by hit. Feeding hits in fused order gives the same groups as grouping
// the whole list at once: a hit joins the first open group whose opener accepts it, so later
// hits never change the groups of earlier ones.
class FrameGrouper {
 public:
  void add(FrameHit hit);
  std::size_t group_count() const { return groups_.size(); }
  // Groups holding at least one keyword (non-vector) hit.
  std::size_t keyword_group_count() const { return keyword_groups_; }
  // One result per group, in ranking order.
  std::vector<FrameSearchResult> results() const;
  // The same, each with the document id of the hit its snippet comes from, so that a caller may
  // fill snippets in later for the results it keeps.
  std::vector<std::pair<FrameSearchResult, std::int64_t>> results_with_snippet_sources() const;

 private:
  struct Group {
    std::vector<FrameHit> hits;  // the opener first, then in joining order
    // The opener's workspace scope, computed once when it has complete equivalence data.
    std::optional<std::optional<CapturedFrameEquivalenceScope>> opener_scope;
    bool has_keyword_hit = false;
  };
  bool accepts(const Group& group, const FrameHit& hit,
               std::optional<std::optional<CapturedFrameEquivalenceScope>>& hit_scope) const;

  std::vector<Group> groups_;
  std::size_t keyword_groups_ = 0;
};

std::vector<FrameSearchResult> group_frame_hits(std::vector<FrameHit> hits);

// Whether an audio hit starting at `span_start_ms` joins a group whose last added hit (of the
// same recording) ends at `last_span_end_ms`: within 2000 ms, the sum saturating.
bool joins_audio_group(std::int64_t last_span_end_ms, std::int64_t span_start_ms);

// Audio groups: one recording's hits within 2000 ms of the last added hit. Fails with the first
// FrameBatchFinalize error of timestamp_plus_ms.
AppResult<std::vector<AudioSearchResult>> group_audio_hits(const std::vector<AudioHit>& hits);
// The same, each result with the document id of the hit its snippet comes from.
AppResult<std::vector<std::pair<AudioSearchResult, std::int64_t>>>
group_audio_hits_with_snippet_sources(const std::vector<AudioHit>& hits);

}  // namespace zarvo::search
