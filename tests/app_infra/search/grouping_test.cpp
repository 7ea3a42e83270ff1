// Grouping of hits into results: frame equivalence, audio gaps, result fields and orders.
#include "app_infra/search/grouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvo::search {
namespace {

constexpr const char* kWorkspace = "/save/segments/.cap-segment-1/frames/";

sql::Blob proof(std::uint8_t fill) { return sql::Blob(1024, fill); }
// A proof one byte off in one cell: still the same screen.
sql::Blob near(std::uint8_t fill) {
  auto p = proof(fill);
  p[5] = static_cast<std::uint8_t>(fill + 1);
  return p;
}

FrameHit frame_hit(std::int64_t frame_id, double rank, std::string captured_at,
                   std::optional<sql::Blob> proof_bytes = std::nullopt, std::int64_t version = 1) {
  FrameHit h;
  h.document_id = frame_id * 10;
  h.group_key = "g" + std::to_string(frame_id);
  h.rank = rank;
  h.snippet = "s" + std::to_string(frame_id) + "@" + std::to_string(rank);
  h.window_title = "w" + std::to_string(frame_id);
  h.text_source_kind = "ocr";
  h.frame.id = frame_id;
  h.frame.session_id = "screen";
  h.frame.file_path = std::string(kWorkspace) + std::to_string(frame_id) + ".png";
  h.frame.captured_at = std::move(captured_at);
  if (proof_bytes) {
    h.frame.equivalence.status = FrameEquivalenceStatus::Ready;
    h.frame.equivalence.hint = "h";
    h.frame.equivalence.proof = std::move(proof_bytes);
    h.frame.equivalence.version = version;
  }
  return h;
}

AudioHit audio_hit(std::int64_t segment, std::int64_t start, std::int64_t end, double rank,
                   std::string started_at = "2024-05-01T10:00:00+02:00") {
  AudioHit h;
  h.segment.id = segment;
  h.segment.started_at = std::move(started_at);
  h.span_start_ms = start;
  h.span_end_ms = end;
  h.rank = rank;
  h.snippet = "a" + std::to_string(start);
  return h;
}

std::vector<std::string> ids(const std::vector<FrameSearchResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.id + "x" + std::to_string(r.hit_count));
  return out;
}

TEST(RankTotalOrder, OrdersSignedZerosInfinitiesAndNaNs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double ordered[] = {-nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, nan};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(rank_total_less(ordered[i], ordered[i + 1])) << i;
    EXPECT_FALSE(rank_total_less(ordered[i + 1], ordered[i])) << i;
  }
  EXPECT_FALSE(rank_total_equal(0.0, -0.0));
}

TEST(GroupFrameHits, FramesWithoutEquivalenceDataGroupOnlyWithThemselves) {
  auto results = group_frame_hits(
      {frame_hit(1, -2, "10:00"), frame_hit(1, -1, "10:00"), frame_hit(2, -3, "10:01")});
  EXPECT_EQ(ids(results), (std::vector<std::string>{"g2x1", "g1x2"}));
}

TEST(GroupFrameHits, MatchingProofsOfOneWorkspaceFormOneGroupKeyedByTheOpener) {
  struct Case {
    const char* name;
    std::vector<FrameHit> hits;
    std::vector<std::string> expected;
  };
  auto other_session = frame_hit(2, -1, "10:01", near(7));
  other_session.frame.session_id = "other";
  auto other_workspace = frame_hit(2, -1, "10:01", near(7));
  other_workspace.frame.file_path = "/save/segments/.cap-segment-2/frames/2.png";
  const Case cases[] = {
      {"match",
       {frame_hit(1, -2, "10:00", proof(7)), frame_hit(2, -1, "10:01", near(7))},
       {"g1x2"}},
      {"proofs differ",
       {frame_hit(1, -2, "10:00", proof(7)), frame_hit(2, -1, "10:01", proof(9))},
       {"g1x1", "g2x1"}},
      {"versions differ",
       {frame_hit(1, -2, "10:00", proof(7)), frame_hit(2, -1, "10:01", proof(7), 2)},
       {"g1x1", "g2x1"}},
      {"sessions differ", {frame_hit(1, -2, "10:00", proof(7)), other_session}, {"g1x1", "g2x1"}},
      {"workspaces differ",
       {frame_hit(1, -2, "10:00", proof(7)), other_workspace},
       {"g1x1", "g2x1"}},
      // A hit without complete data never joins an opener that has it, even on the same frame.
      {"incomplete joiner",
       {frame_hit(1, -2, "10:00", proof(7)), frame_hit(1, -1, "10:00")},
       {"g1x1", "g1x1"}},
      // An incomplete opener takes only hits on its own frame.
      {"incomplete opener",
       {frame_hit(1, -2, "10:00"), frame_hit(1, -1, "10:00", proof(7))},
       {"g1x2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(group_frame_hits(c.hits)), c.expected) << c.name;
}

TEST(GroupFrameHits, ResultTakesBestRankSnippetAndLatestRepresentative) {
  // Ranked -5 (10:00), -3 (10:05) and -1 (10:05), all one screen.
  auto a = frame_hit(1, -5, "2026-01-01T10:00:00Z", proof(1));
  auto b = frame_hit(2, -3, "2026-01-01T10:05:00Z", proof(1));
  auto c = frame_hit(3, -1, "2026-01-01T10:05:00Z", proof(1));
  c.secret_redaction_count = 4;
  c.frame.metadata = FrameMetadataSnapshot{};
  c.frame.metadata->browser_url = "https://example.com";
  auto results = group_frame_hits({b, a, c});
  ASSERT_EQ(results.size(), 1u);
  const auto& r = results[0];
  EXPECT_EQ(r.id, "g2");
  EXPECT_EQ(r.rank, -5);
  EXPECT_EQ(r.started_at, "2026-01-01T10:00:00Z");
  EXPECT_EQ(r.ended_at, "2026-01-01T10:05:00Z");
  EXPECT_EQ(r.snippet, a.snippet);
  EXPECT_EQ(r.window_title, "w3");
  EXPECT_EQ(r.frame_id, 3);
  EXPECT_EQ(r.url, "https://example.com");
  EXPECT_EQ(r.hit_count, 3u);
  EXPECT_EQ(r.secret_redaction_count, 4u);
  EXPECT_TRUE(r.has_secret_redactions);
  EXPECT_FALSE(r.semantic_only);
}

TEST(GroupFrameHits, SemanticOnlyGroupsUseTheirBestHitUntilAKeywordHitJoins) {
  auto v1 = frame_hit(1, 0.01, "10:00");
  v1.semantic = true;
  auto v2 = frame_hit(1, 0.02, "10:00");
  v2.semantic = true;
  auto k = frame_hit(1, 0.03, "10:00");
  FrameGrouper vector_only;
  vector_only.add(v2);
  vector_only.add(v1);
  EXPECT_EQ(vector_only.keyword_group_count(), 0u);
  EXPECT_TRUE(vector_only.results()[0].semantic_only);
  EXPECT_EQ(vector_only.results()[0].snippet, v1.snippet);
  vector_only.add(k);
  EXPECT_EQ(vector_only.keyword_group_count(), 1u);
  EXPECT_FALSE(vector_only.results()[0].semantic_only);
  EXPECT_EQ(vector_only.results()[0].snippet, k.snippet);
}

TEST(GroupFrameHits, EqualRanksPutTheLaterEndFirst) {
  auto results = group_frame_hits(
      {frame_hit(1, -1, "2026-01-01T10:00:00Z"), frame_hit(2, -1, "2026-01-01T11:00:00Z")});
  EXPECT_EQ(ids(results), (std::vector<std::string>{"g2x1", "g1x1"}));
}

TEST(GroupAudioHits, GapIsMeasuredFromTheLastAddedHit) {
  struct Case {
    std::vector<AudioHit> hits;
    std::vector<std::string> expected;  // in ranking order
  };
  const Case cases[] = {
      {{audio_hit(7, 0, 1000, -1), audio_hit(7, 2500, 4000, -2), audio_hit(7, 7000, 8000, -3)},
       {"audio:7:7000-8000", "audio:7:0-4000"}},
      {{audio_hit(7, 0, 10000, -1), audio_hit(7, 100, 200, -2), audio_hit(7, 5000, 6000, -3)},
       {"audio:7:5000-6000", "audio:7:0-10000"}},
      {{audio_hit(7, 0, 1000, -1), audio_hit(7, 3000, 3500, -1)},
       {"audio:7:0-3500"}},  // exactly 2000 ms: joins
      {{audio_hit(7, 0, 1000, -1), audio_hit(7, 3001, 3500, -1)},
       {"audio:7:3001-3500", "audio:7:0-1000"}},  // 2001 ms: a new group, later start first
      {{audio_hit(7, 0, 1000, -1), audio_hit(8, 500, 900, -1)},
       {"audio:8:500-900", "audio:7:0-1000"}},
  };
  for (const auto& c : cases) {
    auto results = group_audio_hits(c.hits);
    ASSERT_TRUE(results) << results.error().message();
    std::vector<std::string> got;
    for (const auto& r : *results) got.push_back(r.id);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(GroupAudioHits, TimesFollowTheSegmentsOffsetAndBadStartsFailTheGrouping) {
  auto results = group_audio_hits({audio_hit(1, 1500, 9200, -1)});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].started_at, "2024-05-01T10:00:01.5+02:00");
  EXPECT_EQ((*results)[0].ended_at, "2024-05-01T10:00:09.2+02:00");
  auto bad = group_audio_hits({audio_hit(1, 0, 10, -1, "2024-05-01")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind(
                "failed to finalize frame batch: invalid search timestamp '2024-05-01'", 0),
            0u);
}

}  // namespace
}  // namespace zarvo::search
