// Grouping of fused hits into ranked results: screen hits by frame equivalence (one result per
// screen that stayed the same), audio hits by recording and a 2-second gap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/search_hits.h"
#include "app_infra/search/search_results.h"
#include "capture_screen/equivalence_proof.h"
#include "capture_screen/frame_equivalence_scope.h"

namespace zarvo::search {

// IEEE 754 totalOrder on doubles: -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
bool rank_total_less(double a, double b);
bool rank_total_equal(double a, double b);

// Frame groups built hit by hit. Feeding hits in fused order gives the same groups as grouping
// the whole list at once: a hit joins the first open group whose opener accepts it, so later
// hits never change the groups of earlier ones.
//
// A hit is compared only with the open groups that could take it, found by key: an opener
// without complete equivalence data takes only hits of its own session and frame, and an opener
// with a matchable proof only hits of its own session and workspace whose proof shares one of its
// proof keys. Among those, the first that accepts wins, as if every open group had been asked in
// order, so the work grows with the hits, not with hits times groups.
class FrameGrouper {
 public:
  void add(FrameHit hit);
  std::size_t group_count() const { return groups_.size(); }
  // Groups holding at least one keyword (non-vector) hit.
  std::size_t keyword_group_count() const { return keyword_groups_; }
  // Opener-against-hit comparisons made so far.
  std::uint64_t comparisons() const { return comparisons_; }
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
  // The keys under which a hit looks for groups, and under which a group it opens is found.
  struct HitKeys {
    std::uint64_t frame = 0;  // session and frame id
    // Session, workspace and each proof key; absent when the frame's proof can match none.
    std::optional<std::array<std::uint64_t, kEquivalenceProofKeyCount>> proof;
  };
  HitKeys keys_of(const FrameHit& hit,
                  std::optional<std::optional<CapturedFrameEquivalenceScope>>& hit_scope) const;
  bool accepts(const Group& group, const FrameHit& hit,
               std::optional<std::optional<CapturedFrameEquivalenceScope>>& hit_scope);

  std::vector<Group> groups_;
  // Open groups by key, each list in opening order. Keys are hashes: a shared key only makes a
  // group a candidate, and accepts() decides.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_key_;
  std::vector<std::size_t> candidates_;  // kept to spare an allocation per hit
  std::size_t keyword_groups_ = 0;
  std::uint64_t comparisons_ = 0;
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
