// Reciprocal-rank fusion of keyword hits and vector hits (k = 60), and the reordering of vector
// hits into the nearest-neighbour order of their candidates.
#pragma once

#include <cstdint>
#include <vector>

#include "app_infra/search/search_hits.h"

namespace zarvo::search {

// With `has_query_vector` clear: a copy of the keyword hits, ranks unchanged. With it set: each
// document once, keyword hits first in their order and then vector-only hits in theirs, every hit
// ranked −(sum of 1 / (60 + position) over both lists). The output is not sorted by that rank.
std::vector<FrameHit> rrf_fuse_frame_hits(const std::vector<FrameHit>& keyword_hits,
                                          const std::vector<FrameHit>& vector_hits,
                                          bool has_query_vector);
std::vector<AudioHit> rrf_fuse_audio_hits(const std::vector<AudioHit>& keyword_hits,
                                          const std::vector<AudioHit>& vector_hits,
                                          bool has_query_vector);

// The hits stably sorted by the position of their document id in `candidates` (an id listed
// twice keeps its last position); hits not in the list come last, in their order.
std::vector<FrameHit> order_by_candidate_set(std::vector<FrameHit> hits,
                                             const std::vector<std::int64_t>& candidates);
std::vector<AudioHit> order_by_candidate_set(std::vector<AudioHit> hits,
                                             const std::vector<std::int64_t>& candidates);

}  // namespace zarvo::search
