// Reciprocal-rank fusion and candidate ordering.
#include "app_infra/semantic_search/rank_fusion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo::search {
namespace {

// The snippet records the hit's origin and id, so a test can tell which copy of a document
// survived fusion.
FrameHit frame_hit(std::int64_t id, bool semantic, double rank = 0) {
  FrameHit hit;
  hit.document_id = id;
  hit.semantic = semantic;
  hit.rank = rank;
  hit.snippet = (semantic ? "vector " : "keyword ") + std::to_string(id);
  return hit;
}

AudioHit audio_hit(std::int64_t id, bool semantic) {
  AudioHit hit;
  hit.document_id = id;
  hit.semantic = semantic;
  hit.snippet = (semantic ? "vector " : "keyword ") + std::to_string(id);
  return hit;
}

// Projection of a fused hit that the tests compare as a whole.
struct Emitted {
  std::int64_t id;
  double rank;
  bool semantic;

  bool operator==(const Emitted&) const = default;
};

template <class Hit>
std::vector<Emitted> emitted(const std::vector<Hit>& hits) {
  std::vector<Emitted> out;
  for (const auto& hit : hits) out.push_back({hit.document_id, hit.rank, hit.semantic});
  return out;
}

// With the flag set, each document scores the sum of 1/(60 + position) over every position it
// holds in either list, and the rank is the negated score. Document 8 at keyword position 1 and
// vector position 0 ranks -(1/61 + 1/60).
TEST(RankFusion, ScoresBothListsKeepsKeywordOrderAndEmitsEachDocumentOnce) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> keyword_ids;
    std::vector<std::int64_t> vector_ids;
    bool has_query_vector;
    std::vector<Emitted> expected;
  };
  const Case cases[] = {
      {"flag clear: keyword hits with their own ranks, vector hits ignored",
       {7, 8},
       {8, 9},
       false,
       {{7, -7.5, false}, {8, -8.5, false}}},
      {"overlap: the keyword copy wins, vector-only hits follow",
       {7, 8},
       {8, 9},
       true,
       {{7, -1.0 / 60, false}, {8, -(1.0 / 61 + 1.0 / 60), false}, {9, -1.0 / 61, true}}},
      {"a document listed twice counts both positions",
       {4, 5, 4},
       {},
       true,
       {{4, -(1.0 / 60 + 1.0 / 62), false}, {5, -1.0 / 61, false}}},
      {"no vector hits: ranks by position",
       {3, 1, 2},
       {},
       true,
       {{3, -1.0 / 60, false}, {1, -1.0 / 61, false}, {2, -1.0 / 62, false}}},
      {"vector hits only, in candidate order",
       {},
       {9, 2},
       true,
       {{9, -1.0 / 60, true}, {2, -1.0 / 61, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameHit> keyword;
    // Keyword ranks are -(id + 0.5), so a rank passed through unchanged is easy to tell apart from
    // a fused one.
    for (auto id : c.keyword_ids) keyword.push_back(frame_hit(id, false, -(id + 0.5)));
    std::vector<FrameHit> vector;
    for (auto id : c.vector_ids) vector.push_back(frame_hit(id, true));
    // Copy used to check that fusion leaves its keyword input untouched.
    const auto keyword_before = keyword;
    const auto fused = rrf_fuse_frame_hits(keyword, vector, c.has_query_vector);
    EXPECT_EQ(emitted(fused), c.expected);
    EXPECT_EQ(keyword, keyword_before);  // inputs stay unchanged

    std::vector<AudioHit> keyword_audio;
    for (auto id : c.keyword_ids) {
      keyword_audio.push_back(audio_hit(id, false));
      keyword_audio.back().rank = -(id + 0.5);
    }
    std::vector<AudioHit> vector_audio;
    for (auto id : c.vector_ids) vector_audio.push_back(audio_hit(id, true));
    EXPECT_EQ(emitted(rrf_fuse_audio_hits(keyword_audio, vector_audio, c.has_query_vector)),
              c.expected);
  }
}

TEST(RankFusion, DocumentFoundByBothKeepsItsKeywordSnippet) {
  // Document 8 is in both lists; the single fused hit must carry the keyword snippet.
  const auto fused = rrf_fuse_frame_hits({frame_hit(8, false)}, {frame_hit(8, true)}, true);
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_EQ(fused[0].snippet, "keyword 8");
}

// Hits sort by the last position of their id in the candidate list. In {3, 5} against {3, 5, 3},
// 3's last position is 2 and 5's is 1, giving {5, 3}. Ids not in the list follow in their original
// order.
TEST(CandidateOrder, SortsByLastCandidatePositionAndKeepsUnlistedHitsLastInOrder) {
  struct Case {
    std::vector<std::int64_t> hits;
    std::vector<std::int64_t> candidates;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {{3, 9, 5}, {5, 3}, {5, 3, 9}},
      {{3, 9, 5, 8}, {5, 3}, {5, 3, 9, 8}},
      {{3, 5}, {3, 5, 3}, {5, 3}},  // 3 keeps its last position
      {{3, 9, 5}, {}, {3, 9, 5}},
  };
  for (const auto& c : cases) {
    std::vector<AudioHit> hits;
    for (auto id : c.hits) hits.push_back(audio_hit(id, true));
    std::vector<std::int64_t> ordered;
    for (const auto& hit : order_by_candidate_set(hits, c.candidates)) {
      ordered.push_back(hit.document_id);
    }
    EXPECT_EQ(ordered, c.expected);
  }
}

}  // namespace
}  // namespace zarvo::search
