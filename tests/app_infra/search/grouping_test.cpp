// Grouping of hits into results: frame equivalence, audio gaps, result fields and orders.
#include "app_infra/search/grouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "scan_all_frame_grouping.h"
#include "support/test_names.h"

namespace zarvo::search {
namespace {

// Every frame path is built under this frames directory. Only the "workspaces differ" case moves a
// hit to another directory, and that alone keeps two matching proofs apart.
constexpr const char* kWorkspace = "/save/segments/.cap-segment-1/frames/";

// A 1024-byte proof with every byte set to `fill`. Proofs with the same fill are equal, and proofs
// with different fills differ in every byte, as in the "proofs differ" case.
sql::Blob proof(std::uint8_t fill) { return sql::Blob(1024, fill); }
// A proof one byte off in one cell: still the same screen.
sql::Blob near(std::uint8_t fill) {
  auto p = proof(fill);
  // Only byte 5 changes. The "match" case expects proof(7) and near(7) to land in one group.
  p[5] = static_cast<std::uint8_t>(fill + 1);
  return p;
}

// Equivalence data is set only when proof bytes are given, so a call without them gives a hit with
// no equivalence data. The snippet records both frame id and rank, so a result's snippet shows
// which hit supplied it.
FrameHit frame_hit(std::int64_t frame_id, double rank, std::string captured_at,
                   std::optional<sql::Blob> proof_bytes = std::nullopt, std::int64_t version = 1) {
  FrameHit h;
  // Document ids are frame ids times ten, e.g. frame 3 gives document 30.
  h.document_id = frame_id * 10;
  h.group_key = "g" + std::to_string(frame_id);
  h.rank = rank;
  h.snippet = "s" + std::to_string(frame_id) + "@" + std::to_string(rank);
  h.window_title = "w" + std::to_string(frame_id);
  h.text_source_kind = "ocr";
  h.frame.id = frame_id;
  h.frame.session_id = "screen";
  // For example, frame 3 gets kWorkspace followed by "3.png".
  h.frame.file_path = std::string(kWorkspace) + std::to_string(frame_id) + ".png";
  h.frame.captured_at = std::move(captured_at);
  // Status, hint, proof and version are set together, so a hit either has complete data or none of
  // it.
  if (proof_bytes) {
    h.frame.equivalence.status = FrameEquivalenceStatus::Ready;
    h.frame.equivalence.hint = "h";
    h.frame.equivalence.proof = std::move(proof_bytes);
    h.frame.equivalence.version = version;
  }
  return h;
}

// The span is in milliseconds from the segment's start, and the default start carries a +02:00
// offset. The timestamp test checks the result times against that offset.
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

// Each result becomes its id plus "x" and its hit count, e.g. "g1x2" for result g1 with two hits.
// Comparing these vectors checks both the grouping and the result order.
std::vector<std::string> ids(const std::vector<FrameSearchResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.id + "x" + std::to_string(r.hit_count));
  return out;
}

TEST(RankTotalOrder, OrdersSignedZerosInfinitiesAndNaNs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The expected order runs from negative NaN below negative infinity, through -0.0 before 0.0, up
  // to positive NaN above infinity.
  const double ordered[] = {-nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, nan};
  // Each adjacent pair is checked both ways, and `i` is printed so a failure names the pair.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(rank_total_less(ordered[i], ordered[i + 1])) << i;
    EXPECT_FALSE(rank_total_less(ordered[i + 1], ordered[i])) << i;
  }
  EXPECT_FALSE(rank_total_equal(0.0, -0.0));
}

TEST(GroupFrameHits, FramesWithoutEquivalenceDataGroupOnlyWithThemselves) {
  // The two hits on frame 1 merge into g1x2 with best rank -2. g2 ranks -3, so it sorts first.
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
  // Both copies keep the near(7) proof that matches in the "match" case, so each case differs in a
  // single field.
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
  // The case name is printed so a failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(ids(group_frame_hits(c.hits)), c.expected) << c.name;
}

// Hit i of a case lies on frame frame_of(i); frames of odd ids carry a proof of their own.
struct ComparisonCountCase {
  // Printed by PrintTo and turned into the test name.
  const char* label;
  std::size_t hits;
  std::size_t frames;
  bool proofs;
};

// This makes gtest print the label instead of the struct's bytes.
void PrintTo(const ComparisonCountCase& c, std::ostream* out) { *out << c.label; }

// The expected comparison counts are hits minus frames. The first two cases expect 0, because
// every hit opens its own group. The third expects 30,000, because each of the 10,000 frames is
// hit four times.
const ComparisonCountCase kComparisonCountCases[] = {
    {"40,000 frames without equivalence data", 40'000, 40'000, false},
    {"40,000 frames, half with distinct proofs of one workspace", 40'000, 40'000, true},
    {"10,000 screens each hit four times", 40'000, 10'000, true},
};

class GroupFrameHitsComparisons : public ::testing::TestWithParam<ComparisonCountCase> {};

TEST_P(GroupFrameHitsComparisons, ComparesEachHitOnlyWithGroupsThatCouldTakeIt) {
  const ComparisonCountCase& c = GetParam();
  // A fixed seed makes the random proofs the same on every run.
  std::mt19937_64 random(3);
  // Index 0 is unused because frames start at 1. Even frames keep an empty blob, which becomes a
  // hit with no equivalence data.
  std::vector<sql::Blob> proofs(c.frames + 1);
  for (std::size_t f = 1; f <= c.frames; f += 2) {
    // Without proofs every blob stays empty.
    if (!c.proofs) break;
    proofs[f].resize(1024);
    for (auto& byte : proofs[f]) byte = static_cast<std::uint8_t>(random());
  }
  FrameGrouper grouper;
  for (std::size_t i = 0; i < c.hits; ++i) {
    // Hits cycle over frames 1 to `frames`. With 10,000 frames, hit 10,000 lands on frame 1 again.
    const std::size_t f = i % c.frames + 1;
    auto proof_bytes = proofs[f].empty() ? std::nullopt : std::optional<sql::Blob>(proofs[f]);
    // Ranks run -1, -0.5, -0.333 and so on, so no two hits tie.
    grouper.add(frame_hit(static_cast<std::int64_t>(f), -1.0 / static_cast<double>(i + 1), "10:00",
                          std::move(proof_bytes)));
  }
  // Each frame is expected to form exactly one group, so no two random proofs may merge.
  EXPECT_EQ(grouper.group_count(), c.frames);
  // One comparison per hit that joins, none for a hit that opens a group; asking every open
  // group would make hits x groups / 2.
  EXPECT_EQ(grouper.comparisons(), c.hits - c.frames);
}

INSTANTIATE_TEST_SUITE_P(Each, GroupFrameHitsComparisons,
                         ::testing::ValuesIn(kComparisonCountCases), [](const auto& info) {
                           // The label becomes the instantiated test's name.
                           return zarvo::testing::test_name(info.param.label);
                         });

TEST(GroupFrameHits, KeyedGroupingFormsTheGroupsOfAskingEveryOpenGroupInOrder) {
  std::mt19937 random(5);
  // pick(n) is uniform on 0 to n-1, drawn from an engine seeded with 5.
  auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<sql::Blob> bases(3, sql::Blob(1024));
  for (auto& base : bases) {
    for (auto& byte : base) byte = static_cast<std::uint8_t>(pick(256));
  }
  // Proofs near one of a few screens: up to six cells a step off (often none or four), now and then
  // two steps, so that matches are not transitive and a hit may match several openers. The changed
  // cells lie in successive blocks of the proof keys (cell i in block i mod 5), so that a match
  // often leaves a single block unchanged.
  auto random_proof = [&]() -> sql::Blob {
    sql::Blob proof = bases[static_cast<std::size_t>(pick(3))];
    const int first_block = pick(5);
    // A count is picked from these nine entries, so 0 changed cells and 4 changed cells each have
    // a 2 in 9 chance.
    constexpr int kChangedCells[] = {0, 0, 4, 4, 1, 2, 3, 5, 6};
    for (int n = kChangedCells[pick(9)]; n > 0; --n) {
      // The block is (first_block + n) mod 5, and the cell ranges up to 254. For example,
      // first_block 3, n 4 and pick 10 give cell 52, whose bytes are 208 to 211, all within the
      // 1024 bytes.
      const int cell = (first_block + n) % 5 + 5 * pick(51);
      auto& byte = proof[static_cast<std::size_t>(cell * 4 + pick(4))];
      // Each change adds 1, or 2 with a 1 in 12 chance, wrapping modulo 256.
      byte = static_cast<std::uint8_t>(byte + (pick(12) == 0 ? 2 : 1));
    }
    // With a 1 in 40 chance the proof loses its last byte and is 1023 bytes long.
    if (pick(40) == 0) proof.pop_back();
    return proof;
  };
  // Two segment workspaces and one plain directory.
  const char* const paths[] = {"/save/.a-segment-1/frames/", "/save/.a-segment-2/frames/",
                               "/save/plain/"};
  auto random_frame_hit = [&](std::int64_t document) {
    // There are only 12 frames, ranks -2 to 1 and three capture times, so collisions are frequent.
    auto hit = frame_hit(1 + pick(12), pick(4) - 2.0, "10:0" + std::to_string(pick(3)));
    hit.document_id = document;
    hit.group_key = "d" + std::to_string(document);
    // About one hit in five is semantic and one in four is in the "other" session.
    hit.semantic = pick(5) == 0;
    hit.frame.session_id = pick(4) == 0 ? "other" : "screen";
    hit.frame.file_path = std::string(paths[pick(3)]) + std::to_string(hit.frame.id) + ".png";
    auto& e = hit.frame.equivalence;
    // Three in four hits get equivalence data. Of those, one in ten is quarantined, one in ten
    // lacks a proof, and one in eight has version 2.
    if (pick(4) != 0) {
      e.status =
          pick(10) == 0 ? FrameEquivalenceStatus::Quarantined : FrameEquivalenceStatus::Ready;
      e.hint = "h";
      if (pick(10) != 0) e.proof = random_proof();
      e.version = pick(8) == 0 ? 2 : 1;
    }
    return hit;
  };
  auto ranking_order = [](const FrameSearchResult& a, const FrameSearchResult& b) {
    // Results sort by ascending rank in the total order, then by later end first, the same order
    // EqualRanksPutTheLaterEndFirst checks.
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    return a.ended_at > b.ended_at;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<FrameHit> hits;
    for (int i = 0; i < 40; ++i) hits.push_back(random_frame_hit(i));
    // The reference decides the groups; each group alone makes one result.
    std::vector<FrameSearchResult> expected;
    for (const auto& group : testing::scan_all_frame_grouping(hits).groups) {
      auto alone = group_frame_hits(group);
      // A reference group that splits into more than one result would mean the reference and
      // group_frame_hits disagree on that group.
      ASSERT_EQ(alone.size(), 1u) << round;
      expected.push_back(std::move(alone.front()));
    }
    // The stable sort keeps the reference's group order when rank and end both tie.
    std::stable_sort(expected.begin(), expected.end(), ranking_order);
    // This compares whole results, not just ids.
    EXPECT_EQ(group_frame_hits(hits), expected) << round;
  }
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
  // v2 opens with rank 0.02. v1 then joins with the lower rank 0.01 and supplies the snippet.
  vector_only.add(v2);
  vector_only.add(v1);
  EXPECT_EQ(vector_only.keyword_group_count(), 0u);
  EXPECT_TRUE(vector_only.results()[0].semantic_only);
  EXPECT_EQ(vector_only.results()[0].snippet, v1.snippet);
  // k ranks worse than both (0.03), but as the first keyword hit it takes the snippet and clears
  // semantic_only.
  vector_only.add(k);
  EXPECT_EQ(vector_only.keyword_group_count(), 1u);
  EXPECT_FALSE(vector_only.results()[0].semantic_only);
  EXPECT_EQ(vector_only.results()[0].snippet, k.snippet);
}

TEST(GroupFrameHits, EqualRanksPutTheLaterEndFirst) {
  // Both ranks are -1, so g2, ending at 11:00, comes first.
  auto results = group_frame_hits(
      {frame_hit(1, -1, "2026-01-01T10:00:00Z"), frame_hit(2, -1, "2026-01-01T11:00:00Z")});
  EXPECT_EQ(ids(results), (std::vector<std::string>{"g2x1", "g1x1"}));
}

TEST(GroupAudioHits, GapIsMeasuredFromTheLastAddedHit) {
  struct Case {
    std::vector<AudioHit> hits;
    std::vector<std::string> expected;  // in ranking order
  };
  // Case 1: 2500 is 1500 ms after the end at 1000, so the hit joins, while 7000 is 3000 ms after
  // the end at 4000, so it opens a new group. Case 2: 5000 lies inside the span 0 to 10000, but it
  // is 4800 ms after the last added hit's end at 200, so it opens a new group. Case 5: a different
  // segment never joins, even when the spans overlap.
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
    // The grouping error's message is printed if the call fails.
    ASSERT_TRUE(results) << results.error().message();
    std::vector<std::string> got;
    for (const auto& r : *results) got.push_back(r.id);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(GroupAudioHits, TimesFollowTheSegmentsOffsetAndBadStartsFailTheGrouping) {
  // 1500 ms after 10:00:00+02:00 gives 10:00:01.5+02:00, and 9200 ms gives 10:00:09.2+02:00.
  auto results = group_audio_hits({audio_hit(1, 1500, 9200, -1)});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].started_at, "2024-05-01T10:00:01.5+02:00");
  EXPECT_EQ((*results)[0].ended_at, "2024-05-01T10:00:09.2+02:00");
  auto bad = group_audio_hits({audio_hit(1, 0, 10, -1, "2024-05-01")});
  ASSERT_FALSE(bad);
  // rfind from position 0 returning 0 means the message starts with this prefix.
  EXPECT_EQ(bad.error().message().rfind(
                "failed to finalize frame batch: invalid search timestamp '2024-05-01'", 0),
            0u);
}

}  // namespace
}  // namespace zarvo::search
