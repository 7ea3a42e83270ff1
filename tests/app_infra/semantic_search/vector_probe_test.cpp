// The vector probe against the real vec0 module on fixture indexes with a small int8 table.
#include "app_infra/semantic_search/vector_probe.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo::search {
namespace {

// The largest snapshot id, so no document is cut off by the snapshot.
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

// Only the first bracket pair is read. Empty brackets, non-digits, a minus sign and a lone or
// doubled '+' all give nullopt, while one leading '+' is accepted. The largest unsigned 64-bit
// value parses, and one more overflows to nullopt.
TEST(Vec0Dimension, ReadsTheFirstBracketPairOnly) {
  struct Case {
    const char* definition;
    std::optional<std::uint64_t> dimension;
  };
  const Case cases[] = {
      {"CREATE VIRTUAL TABLE x USING vec0(embedding INT8[ 384 ])", 384},
      {"CREATE VIRTUAL TABLE x USING vec0(embedding int8)", std::nullopt},
      {"vec0(embedding int8[384", std::nullopt},
      {"vec0(embedding int8[])", std::nullopt},
      {"vec0(embedding int8[abc])", std::nullopt},
      {"vec0(embedding int8[-1])", std::nullopt},
      {"vec0(embedding int8[+])", std::nullopt},
      {"vec0(embedding int8[++1])", std::nullopt},
      {"vec0(embedding int8[+12])", 12},
      {"vec0(a int8[7], b int8[9])", 7},
      {"vec0(embedding int8[18446744073709551615])", 18446744073709551615ULL},
      {"vec0(embedding int8[18446744073709551616])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_vec0_dimension(c.definition), c.dimension) << c.definition;
}

// Each float is written as its four IEEE bytes, low byte first: 1.0 is 0x3F800000 and -2.0 is
// 0xC0000000.
TEST(VectorBytes, FloatsAreLittleEndianInOrder) {
  EXPECT_EQ(vector_to_le_bytes({1.0F, -2.0F}),
            (sql::Blob{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}));
  EXPECT_TRUE(vector_to_le_bytes({}).empty());
}

// Passes id for both of the first two arguments of screen_document and attaches the given
// embedding.
fixtures::ScreenDocument screen(std::int64_t id, std::string body, std::vector<float> embedding) {
  auto d = fixtures::screen_document(id, id, std::move(body));
  d.embedding = std::move(embedding);
  return d;
}

// Sets the source kind on both the segment and the document, so either column can drive the
// source-kind filter.
fixtures::AudioDocument audio(std::int64_t id, std::vector<float> embedding,
                              std::string kind = "microphone") {
  auto d = fixtures::audio_document(id, id, "heard " + std::to_string(id), 0, 500);
  d.segment.source_kind = kind;
  d.source_kind = std::move(kind);
  d.embedding = std::move(embedding);
  return d;
}

// Distances from the query (1, 0, 0, 0): 53 < 51 < 54 < 52; ids are not in distance order.
class VectorProbeTest : public ::testing::Test {
 protected:
  // Builds one index for the whole suite. Document 51 has no body text, points at canonical
  // document 53, and has a mixed-case bundle id and two redactions. Documents are inserted out of
  // id order, and the index is opened only after all inserts.
  static void SetUpTestSuite() {
    index_ = std::make_unique<fixtures::OpenedIndex>();
    const auto& f = index_->fixture();
    auto reused = screen(51, "", {0.8F, 0.6F, 0.0F, 0.0F});
    reused.body_text.reset();
    reused.canonical_search_document_id = 53;
    reused.app_bundle_id = "com.example.Editor";
    reused.frame_redactions = 2;
    fixtures::insert_screen_documents(
        f, {screen(53, "  the   nearest\tscreen ", {1.0F, 0.0F, 0.0F, 0.0F}), reused,
            screen(54, "third", {0.0F, 1.0F, 0.0F, 0.0F}),
            screen(52, "farthest", {-1.0F, 0.0F, 0.0F, 0.0F})});
    fixtures::insert_audio_documents(
        f, {audio(61, {0.0F, 0.0F, 1.0F, 0.0F}), audio(62, {0.9F, 0.1F, 0.0F, 0.0F}),
            audio(63, {1.0F, 0.0F, 0.0F, 0.0F}, "system_audio")});
    index_->open();
  }
  static void TearDownTestSuite() { index_.reset(); }

  // Runs the frame probe and returns ids in hit order. A failure is reported through EXPECT and
  // yields an empty list.
  static std::vector<std::int64_t> frame_ids(std::vector<float> query, std::int64_t snapshot,
                                             const NormalizedSearchRefinements& refinements) {
    auto hits = index_->run(fetch_semantic_frame_hits(index_->pools().read_pool, std::move(query),
                                                      snapshot, refinements));
    EXPECT_TRUE(hits) << hits.error().message();
    std::vector<std::int64_t> ids;
    if (hits) {
      for (const auto& hit : *hits) ids.push_back(hit.document_id);
    }
    return ids;
  }

  static std::unique_ptr<fixtures::OpenedIndex> index_;
};

std::unique_ptr<fixtures::OpenedIndex> VectorProbeTest::index_;

// Snapshot 53 leaves out 54, the only id above it. The lowercase bundle-id filter still matches
// 51's "com.example.Editor", and since it applies before neighbours are chosen, 51 alone comes
// back.
TEST_F(VectorProbeTest, NeighboursComeNearestFirstWithinTheFiltersAnchorAndSnapshot) {
  struct Case {
    const char* name;
    std::vector<float> query;
    std::int64_t snapshot;
    NormalizedSearchRefinements refinements;
    std::vector<std::int64_t> expected;
  };
  NormalizedSearchRefinements editor;
  editor.apps = {{AppMatchKind::BundleIdOnly, "com.example.editor", ""}};
  const Case cases[] = {
      {"all screen documents", {1.0F, 0.0F, 0.0F, 0.0F}, kAll, {}, {53, 51, 54, 52}},
      {"snapshot", {1.0F, 0.0F, 0.0F, 0.0F}, 53, {}, {53, 51, 52}},
      {"filters apply before the neighbours are chosen",
       {1.0F, 0.0F, 0.0F, 0.0F},
       kAll,
       editor,
       {51}},
      {"another query vector", {0.0F, 1.0F, 0.0F, 0.0F}, kAll, {}, {54, 51, 53, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_ids(c.query, c.snapshot, c.refinements), c.expected);
  }
}

// Vector hits rank at positive infinity. The snippet collapses and trims white space: "  the
// nearest\tscreen " reads "the nearest screen". Document 51, which has no body, takes its
// canonical document's text.
TEST_F(VectorProbeTest, VectorHitsCarryMeaningSnippetCanonicalTextAndInfiniteRank) {
  auto hits = index_->run(
      fetch_semantic_frame_hits(index_->pools().read_pool, {1.0F, 0.0F, 0.0F, 0.0F}, kAll, {}));
  ASSERT_TRUE(hits) << hits.error().message();
  ASSERT_EQ(hits->size(), 4u);
  const auto& nearest = (*hits)[0];
  EXPECT_EQ(nearest.snippet, "the nearest screen");
  EXPECT_TRUE(nearest.semantic);
  EXPECT_EQ(nearest.rank, std::numeric_limits<double>::infinity());
  EXPECT_EQ(nearest.frame.id, 53);
  const auto& reused = (*hits)[1];
  EXPECT_EQ(reused.snippet, "the nearest screen");  // the canonical document's body
  EXPECT_EQ(reused.app_bundle_id, "com.example.Editor");
  EXPECT_EQ(reused.secret_redaction_count, 2u);

  NormalizedSearchRefinements system_audio;
  system_audio.source_kinds = {AudioSegmentSourceKind::SystemAudio};
  struct Case {
    NormalizedSearchRefinements refinements;
    std::vector<std::int64_t> expected;
  };
  // Against (1, 0, 0, 0), 63 is identical, 62 is close and 61 is orthogonal. The system_audio
  // filter keeps only 63.
  const Case cases[] = {{{}, {63, 62, 61}}, {system_audio, {63}}};
  for (const auto& c : cases) {
    auto audio_hits = index_->run(fetch_semantic_audio_hits(
        index_->pools().read_pool, {1.0F, 0.0F, 0.0F, 0.0F}, kAll, c.refinements));
    ASSERT_TRUE(audio_hits) << audio_hits.error().message();
    std::vector<std::int64_t> ids;
    for (const auto& hit : *audio_hits) {
      ids.push_back(hit.document_id);
      EXPECT_TRUE(hit.semantic);
      EXPECT_EQ(hit.snippet, "heard " + std::to_string(hit.document_id));
      EXPECT_EQ(hit.span_end_ms, 500);
    }
    EXPECT_EQ(ids, c.expected);
  }
}

// The live table has dimension 4, so a three-element query returns an empty optional inside a
// successful result without calling the statement builder. The frame probe then finds nothing
// rather than failing.
TEST_F(VectorProbeTest, DimensionMismatchFindsNothingAndBuildsNoNeighbourStatement) {
  auto dimension = index_->run(live_vector_dimension(index_->pools().read_pool));
  ASSERT_TRUE(dimension);
  EXPECT_EQ(*dimension, std::optional<std::uint64_t>(4));

  bool in_scope_built = false;
  auto candidates = index_->run(
      knn_in_scope_anchors(index_->pools().read_pool, {1.0F, 0.0F, 0.0F},
                           [&in_scope_built](sql::QueryBuilder&) { in_scope_built = true; }));
  ASSERT_TRUE(candidates);
  EXPECT_FALSE(candidates->has_value());
  EXPECT_FALSE(in_scope_built);
  EXPECT_TRUE(frame_ids({1.0F, 0.0F, 0.0F}, kAll, {}).empty());
}

// With no vector table the dimension reads as nullopt, and the frame probe succeeds with no hits
// instead of erroring.
TEST(VectorProbe, MissingVectorTableFindsNothing) {
  fixtures::CaptureIndexOptions options;
  options.vector_dimension.reset();
  fixtures::OpenedIndex index(options);
  fixtures::insert_screen_document(index.fixture(),
                                   fixtures::screen_document(1, 1, "text without a vector"));
  index.open();
  auto dimension = index.run(live_vector_dimension(index.pools().read_pool));
  ASSERT_TRUE(dimension);
  EXPECT_FALSE(dimension->has_value());
  auto hits = index.run(
      fetch_semantic_frame_hits(index.pools().read_pool, {1.0F, 0.0F, 0.0F, 0.0F}, kAll, {}));
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
}

// A screen document with neither body text nor a canonical document makes the probe fail with a
// Sql error whose message names body_text.
TEST(VectorProbe, ScreenDocumentWithoutAnyBodyTextFailsTheProbe) {
  fixtures::OpenedIndex index;
  auto orphan = fixtures::screen_document(1, 1, "");
  orphan.body_text.reset();
  orphan.embedding = std::vector<float>{1.0F, 0.0F, 0.0F, 0.0F};
  fixtures::insert_screen_document(index.fixture(), orphan);
  index.open();
  auto hits = index.run(
      fetch_semantic_frame_hits(index.pools().read_pool, {1.0F, 0.0F, 0.0F, 0.0F}, kAll, {}));
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().kind(), AppInfraError::Kind::Sql);
  EXPECT_NE(hits.error().message().find("body_text"), std::string::npos) << hits.error().message();
}

}  // namespace
}  // namespace zarvo::search
