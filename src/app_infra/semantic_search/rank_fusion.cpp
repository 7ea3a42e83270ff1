// Fusion and candidate ordering, written once for both hit types.
#include "app_infra/semantic_search/rank_fusion.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace zarvo::search {

namespace {

// Added to each zero-based list position before taking the reciprocal.
constexpr double kRrfK = 60.0;

// Scores are summed per document id over both lists. For example, a document at keyword position 0
// and vector position 2 scores 1/60 + 1/62 ≈ 0.0328, giving rank ≈ −0.0328.
template <class Hit>
std::vector<Hit> rrf_fuse(const std::vector<Hit>& keyword_hits, const std::vector<Hit>& vector_hits,
                          bool has_query_vector) {
  // Without a query vector, the vector hits are ignored entirely.
  if (!has_query_vector) return keyword_hits;
  std::unordered_map<std::int64_t, double> scores;
  auto add_positions = [&scores](const std::vector<Hit>& hits) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
      // An id listed twice in one list adds both positions.
      scores[hits[i].document_id] += 1.0 / (static_cast<double>(i) + kRrfK);
    }
  };
  add_positions(keyword_hits);
  add_positions(vector_hits);

  std::vector<Hit> fused;
  fused.reserve(keyword_hits.size() + vector_hits.size());
  std::unordered_set<std::int64_t> emitted;
  auto emit = [&](const std::vector<Hit>& hits) {
    for (const auto& hit : hits) {
      // Only the first occurrence is emitted, so a keyword copy of a hit is kept over its vector
      // copy.
      if (!emitted.insert(hit.document_id).second) continue;
      fused.push_back(hit);
      // Negated, so a higher fused score gives a smaller rank.
      fused.back().rank = -scores[hit.document_id];
    }
  };
  emit(keyword_hits);
  emit(vector_hits);
  return fused;
}

// Later duplicates in candidates overwrite earlier positions in the map.
template <class Hit>
std::vector<Hit> order_by_candidates(std::vector<Hit> hits,
                                     const std::vector<std::int64_t>& candidates) {
  // With no candidates the hits come back unchanged.
  if (candidates.empty()) return hits;
  std::unordered_map<std::int64_t, std::size_t> position;
  for (std::size_t i = 0; i < candidates.size(); ++i) position[candidates[i]] = i;
  auto position_of = [&position](const Hit& hit) {
    auto found = position.find(hit.document_id);
    // Unknown ids get the largest size_t, so they sort after every candidate; stable_sort keeps
    // their order.
    return found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
  };
  std::stable_sort(hits.begin(), hits.end(),
                   [&](const Hit& a, const Hit& b) { return position_of(a) < position_of(b); });
  return hits;
}

}  // namespace

std::vector<FrameHit> rrf_fuse_frame_hits(const std::vector<FrameHit>& keyword_hits,
                                          const std::vector<FrameHit>& vector_hits,
                                          bool has_query_vector) {
  return rrf_fuse(keyword_hits, vector_hits, has_query_vector);
}

std::vector<AudioHit> rrf_fuse_audio_hits(const std::vector<AudioHit>& keyword_hits,
                                          const std::vector<AudioHit>& vector_hits,
                                          bool has_query_vector) {
  return rrf_fuse(keyword_hits, vector_hits, has_query_vector);
}

std::vector<FrameHit> order_by_candidate_set(std::vector<FrameHit> hits,
                                             const std::vector<std::int64_t>& candidates) {
  return order_by_candidates(std::move(hits), candidates);
}

std::vector<AudioHit> order_by_candidate_set(std::vector<AudioHit> hits,
                                             const std::vector<std::int64_t>& candidates) {
  return order_by_candidates(std::move(hits), candidates);
}

}  // namespace zarvo::search
