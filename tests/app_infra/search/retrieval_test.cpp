// Keyword retrieval on a fixture index of a few dozen documents: ranking and its tie-breaks, every
// filter, the snapshot bound, snippets, secret-redaction counts and the row readers' failures.
#include "app_infra/search/retrieval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app_infra/search/search_predicates.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo::search {
namespace {

using fixtures::audio_document;
using fixtures::screen_document;
// A snapshot bound above any id, so nothing is hidden.
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

// The id fills both id arguments of the fixture, which the tests rely on when they compare
// hit.frame.id or segment.id with the document id.
fixtures::ScreenDocument screen(std::int64_t id, std::string body, std::string at) {
  return screen_document(id, id, std::move(body), std::move(at));
}

// Sets the app columns; the name key is a lowercased copy of the name, and std::tolower on each
// byte changes only ASCII letters in the C locale.
fixtures::ScreenDocument with_app(fixtures::ScreenDocument d, std::optional<std::string> bundle,
                                  std::optional<std::string> name,
                                  std::optional<std::string> window,
                                  std::optional<std::string> url) {
  d.app_bundle_id = std::move(bundle);
  // Copied before name is moved into app_name; reversing the order would leave the key reading a
  // moved-from string.
  d.app_name_search_key = name;
  if (d.app_name_search_key) {
    std::transform(d.app_name_search_key->begin(), d.app_name_search_key->end(),
                   d.app_name_search_key->begin(), [](unsigned char c) { return std::tolower(c); });
  }
  d.app_name = std::move(name);
  d.window_title = std::move(window);
  d.url = std::move(url);
  d.fts_context = "";  // the filter term stays in the body only
  return d;
}

// The kind is written to both the segment and the document; the source filter reads the document's
// column.
fixtures::AudioDocument audio(std::int64_t id, std::string body, std::string kind = "microphone") {
  auto d = audio_document(id, id, std::move(body), 0, 1000);
  d.segment.source_kind = kind;
  d.source_kind = std::move(kind);
  return d;
}

// One corpus for the whole suite, opened once.
class RetrievalTest : public ::testing::Test {
 protected:
  // Every row is inserted before the index is opened once; all tests read this one corpus, so each
  // group of rows uses its own search word to keep out of the other tests' results.
  static void SetUpTestSuite() {
    index_ = std::make_unique<fixtures::OpenedIndex>();
    const auto& f = index_->fixture();

    // Ranking: a body match outweighs three context matches (weights 5 and 1), although the
    // unweighted score prefers the context; identical texts tie and fall back to start time,
    // then to the larger id.
    auto body_match = screen(1, "ranking", "2026-01-01T09:00:00Z");
    body_match.fts_context = "zzz zzz zzz";
    auto context_match = screen(2, "zzz", "2026-01-01T11:00:00Z");
    context_match.fts_context = "ranking ranking ranking";
    // Identical texts give identical ranks: 7 starts at 10:00, 5 and 6 at 10:30, so the expected
    // order is 6, 5, then 7.
    auto tie = [](std::int64_t id, const char* at) {
      auto d = screen(id, "zzz zzz zzz zzz zzz", at);
      d.fts_context = "ranking";
      return d;
    };
    fixtures::insert_screen_documents(
        f, {body_match, context_match, tie(7, "2026-01-01T10:00:00Z"),
            tie(5, "2026-01-01T10:30:00Z"), tie(6, "2026-01-01T10:30:00Z")});

    // Filters. The stored times of 13 carry an offset: 2026-01-04T23:00:00Z as an instant.
    auto no_times = screen(14, "filterword", "2026-01-04T12:00:00Z");
    // Without absolute times this document matches no date range, yet is found when no date filter
    // is set.
    no_times.absolute_start_at.reset();
    no_times.absolute_end_at.reset();
    auto other_anchor = screen(15, "filterword", "2026-01-04T12:00:00Z");
    // Anchor type "screen" keeps this document out of every search, as the unfiltered case shows.
    other_anchor.anchor_type = "screen";
    auto offset_times = with_app(screen(13, "filterword", "2026-01-05T01:00:00+02:00"),
                                 "com.google.Chrome", "Chrome", "XabcX", "docs.example.com/A");
    // 10 has %, _ and a backslash in its title; 11 has no bundle id; 12 has a blank one and no
    // title or url.
    fixtures::insert_screen_documents(
        f, {with_app(screen(10, "filterword", "2026-01-02T10:00:00Z"), "com.apple.Safari", "Safari",
                     "Quarterly 50%_off\\x Report", "docs.example.com/a"),
            with_app(screen(11, "filterword", "2026-01-03T10:00:00Z"), std::nullopt, "Notes",
                     "50 percent offx", "mail.example.com/inbox"),
            with_app(screen(12, "filterword", "2026-01-04T10:00:00Z"), "  ", "Safari", std::nullopt,
                     std::nullopt),
            offset_times, no_times, other_anchor});
    // Only 21 is system audio; the others take the microphone default.
    fixtures::insert_audio_documents(
        f, {audio(20, "filterword"), audio(21, "filterword", "system_audio"),
            audio(22, "filterword"), audio(23, "filterword")});
    // Cluster 100 is assigned person 7, 101 has no person but is recognised as 7, and 102 is
    // assigned person 8 though recognised as 7; turns 1, 2 and 3 tie them to segments 22, 23 and
    // 20.
    fixtures::insert_speaker_cluster(f, 100, 7, std::nullopt);
    fixtures::insert_speaker_cluster(f, 101, std::nullopt, 7);
    fixtures::insert_speaker_cluster(f, 102, 8, 7);
    fixtures::insert_speaker_turn(f, 1, 22, 100);
    fixtures::insert_speaker_turn(f, 2, 23, 101);
    fixtures::insert_speaker_turn(f, 3, 20, 102);

    // Snippets.
    auto snippet_doc = screen(40, "the quick brown fox", "2026-01-01T10:00:00Z");
    snippet_doc.fts_context = "Browser Window";
    fixtures::insert_screen_documents(
        f, {snippet_doc,
            screen(41,
                   "one two three four five six seven eight nine ten needle eleven twelve "
                   "thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty",
                   "2026-01-01T10:00:00Z")});

    // Secret redactions: the frame's own, or those of a reused processing result.
    auto own = screen(30, "secretword", "2026-01-01T10:00:00Z");
    // Expected counts: 30 keeps its own 2; 31 reads the three rows of result 500 and ignores its
    // own 1; 32, reused without a result id, falls back to its own 1; audio 33 keeps its segment's
    // 2. The two rows inserted after the loop change none of these.
    own.frame_redactions = 2;
    auto reused = screen(31, "secretword", "2026-01-01T10:00:00Z");
    reused.text_source_kind = "equivalent_reuse";
    reused.processing_result_id = 500;
    reused.frame_redactions = 1;  // not counted: the text came from result 500
    auto reused_without_result = screen(32, "secretword", "2026-01-01T10:00:00Z");
    reused_without_result.text_source_kind = "equivalent_reuse";
    reused_without_result.frame_redactions = 1;
    auto heard = audio(33, "secretword");
    heard.segment_redactions = 2;
    fixtures::insert_screen_documents(f, {own, reused, reused_without_result});
    fixtures::insert_audio_document(f, heard);
    for (int i = 0; i < 3; ++i) {
      fixtures::insert_secret_redaction(f, {"frame", 500, std::nullopt, std::nullopt});
    }
    fixtures::insert_secret_redaction(f, {"audio", std::nullopt, 30, std::nullopt});
    fixtures::insert_secret_redaction(f, {"frame", std::nullopt, std::nullopt, 33});

    // Rows the readers refuse or repair.
    auto no_group = screen(50, "brokenrow", "2026-01-01T10:00:00Z");
    no_group.group_key.reset();
    auto bad_status = screen(51, "badstatus", "2026-01-01T10:00:00Z");
    bad_status.frame.equivalence_status = "pending";
    // Repaired rather than refused: the missing start and the negative end read as 0, and
    // "System_Audio", not matching "system_audio" exactly, reads as microphone.
    auto odd_spans = audio(52, "spanrow", "System_Audio");
    odd_spans.span_start_ms.reset();
    odd_spans.span_end_ms = -3;
    fixtures::insert_screen_documents(f, {no_group, bad_status});
    fixtures::insert_audio_document(f, odd_spans);

    index_->open();
  }
  // Drops the shared index after the suite's last test.
  static void TearDownTestSuite() { index_.reset(); }

  // On failure the error is recorded as a non-fatal expectation and an empty list returned, so the
  // remaining cases of a loop still run.
  static std::vector<FrameHit> frames(const std::string& fts,
                                      const NormalizedSearchRefinements& refinements = {},
                                      std::int64_t snapshot = kAll, std::int64_t limit = 5000,
                                      std::int64_t offset = 0) {
    auto hits = index_->run(
        fetch_frame_hits(index_->pools().read_pool, fts, refinements, snapshot, limit, offset));
    EXPECT_TRUE(hits) << hits.error().message();
    return hits ? *hits : std::vector<FrameHit>{};
  }
  static std::vector<AudioHit> audios(const std::string& fts,
                                      const NormalizedSearchRefinements& refinements = {},
                                      std::int64_t snapshot = kAll) {
    auto hits = index_->run(
        fetch_audio_hits(index_->pools().read_pool, fts, refinements, snapshot, 5000, 0));
    EXPECT_TRUE(hits) << hits.error().message();
    return hits ? *hits : std::vector<AudioHit>{};
  }
  // sorted serves the filter and snapshot cases, where only the set of ids matters, not rank
  // order.
  template <class Hit>
  static std::vector<std::int64_t> ids(const std::vector<Hit>& hits, bool sorted = false) {
    std::vector<std::int64_t> out;
    for (const auto& hit : hits) out.push_back(hit.document_id);
    if (sorted) std::sort(out.begin(), out.end());
    return out;
  }

  static std::unique_ptr<fixtures::OpenedIndex> index_;
};

std::unique_ptr<fixtures::OpenedIndex> RetrievalTest::index_;

TEST_F(RetrievalTest, RanksByWeightedBm25ThenLaterStartThenLargerIdAndPagesInThatOrder) {
  const auto all = frames("ranking");
  // The body match 1 comes ahead of the context match 2, then the tied trio in start-time and id
  // order.
  EXPECT_EQ(ids(all), (std::vector<std::int64_t>{1, 2, 6, 5, 7}));
  ASSERT_EQ(all.size(), 5u);
  // A lower rank is better: the first hit has the smaller value.
  EXPECT_LT(all[0].rank, all[1].rank);
  // 6 and 7 share a text, so they share a rank; only start time and id separate them.
  EXPECT_EQ(all[2].rank, all[4].rank);
  for (const auto& hit : all) EXPECT_FALSE(hit.semantic);
  // Limit 2 and offset 1 skip the first hit of that same order and return 2 and 6.
  EXPECT_EQ(ids(frames("ranking", {}, kAll, 2, 1)), (std::vector<std::int64_t>{2, 6}));
}

TEST_F(RetrievalTest, EachFilterKeepsExactlyItsMatchingDocuments) {
  using Apps = std::vector<NormalizedAppRefinement>;
  using K = AppMatchKind;
  struct Case {
    const char* name;
    NormalizedSearchRefinements refinements;
    std::vector<std::int64_t> frame_ids;
    std::vector<std::int64_t> audio_ids;
  };
  auto r = [](auto edit) {
    NormalizedSearchRefinements n;
    edit(n);
    return n;
  };
  // Frame and audio ids are listed apart: screen filters drop every audio document, and source and
  // speaker filters drop every frame.
  const Case cases[] = {
      {"none: other anchor types are never found", {}, {10, 11, 12, 13, 14}, {20, 21, 22, 23}},
      {"date overlap: touching ends, instants not texts, no times never",
       r([](auto& n) {
         // Overlap is judged by instant: 11 starts exactly at the range start and 13, at 23:00Z
         // once its +02:00 offset is applied, touches the end; 10 lies before and 14 has no times.
         n.date_range = {"2026-01-03T10:00:00Z", "2026-01-04T23:00:00Z"};
       }),
       {11, 12, 13},
       {}},
      {"bundle id ignoring case, or name key",
       r([](auto& n) {
         // The bundle id compares without case and finds 10; 12 is found by its name key although
         // its bundle id is blank.
         n.apps = Apps{{K::BundleIdOrNameKey, "COM.APPLE.SAFARI", "safari"}};
       }),
       {10, 12},
       {}},
      {"bundle id only",
       r([](auto& n) {
         // 12 is named Safari but has no usable bundle id, so it is left out.
         n.apps = Apps{{K::BundleIdOnly, "com.apple.safari", ""}};
       }),
       {10},
       {}},
      {"name key only where the bundle id is blank or missing",
       r([](auto& n) {
         // 10 is named Safari too but has a bundle id, so only 11 and 12 remain.
         n.apps = Apps{{K::NameKeyOnly, "", "safari"}, {K::NameKeyOnly, "", "notes"}};
       }),
       {11, 12},
       {}},
      {"two apps: any one matches",
       r([](auto& n) {
         // Entries combine with OR: 11 matches by name key, 13 by bundle id.
         n.apps = Apps{{K::NameKeyOnly, "", "notes"}, {K::BundleIdOnly, "com.google.chrome", ""}};
       }),
       {11, 13},
       {}},
      {"window title: % and _ are literal",
       r([](auto& n) { n.window_title = "50%_off"; }),
       {10},
       {}},
      {"window title: backslash is literal",
       r([](auto& n) { n.window_title = "off\\x"; }),
       {10},
       {}},
      {"window title ignores ASCII case", r([](auto& n) { n.window_title = "ABC"; }), {13}, {}},
      {"url ignores case", r([](auto& n) { n.url = "docs.EXAMPLE"; }), {10, 13}, {}},
      {"url pattern is case-sensitive",
       r([](auto& n) { n.url_regex = "^docs\\.example\\.com/a"; }),
       {10},
       {}},
      {"url pattern tests a missing url as empty",
       r([](auto& n) { n.url_regex = "^$"; }),
       {12, 14},
       {20, 21, 22, 23}},
      {"source kind, by the document's own column",
       r([](auto& n) { n.source_kinds = {AudioSegmentSourceKind::SystemAudio}; }),
       {},
       {21}},
      {"both source kinds",
       r([](auto& n) {
         // Listing both kinds keeps all four audio documents and still no frames.
         n.source_kinds = {AudioSegmentSourceKind::Microphone, AudioSegmentSourceKind::SystemAudio};
       }),
       {},
       {20, 21, 22, 23}},
      {"person: assigned, or unassigned and recognised",
       r([](auto& n) { n.speaker = SearchSpeakerRefinement::person(7); }),
       {},
       {22, 23}},
      {"person assigned to another voice despite the guess",
       r([](auto& n) { n.speaker = SearchSpeakerRefinement::person(8); }),
       {},
       {20}},
      {"one voice",
       r([](auto& n) { n.speaker = SearchSpeakerRefinement::cluster(100); }),
       {},
       {22}},
      {"filters combine",
       r([](auto& n) {
         // Different filters combine with AND: the app matches 10 and 12, the url 10 and 13,
         // leaving 10.
         n.apps = Apps{{K::BundleIdOrNameKey, "Safari", "safari"}};
         n.url = "docs";
       }),
       {10},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(frames("filterword", c.refinements), true), c.frame_ids);
    EXPECT_EQ(ids(audios("filterword", c.refinements), true), c.audio_ids);
  }
}

// In these cases the bound cuts by id: 0 and negative values hide everything, 11 keeps 10 and 11,
// and 21 keeps frames 10 to 14 and audio 20 and 21.
TEST_F(RetrievalTest, SnapshotHidesDocumentsIndexedLater) {
  struct Case {
    std::int64_t snapshot;
    std::vector<std::int64_t> frame_ids;
    std::vector<std::int64_t> audio_ids;
  };
  const Case cases[] = {
      {0, {}, {}}, {11, {10, 11}, {}}, {21, {10, 11, 12, 13, 14}, {20, 21}}, {-5, {}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    EXPECT_EQ(ids(frames("filterword", {}, c.snapshot), true), c.frame_ids);
    EXPECT_EQ(ids(audios("filterword", {}, c.snapshot), true), c.audio_ids);
  }
}

TEST_F(RetrievalTest, SnippetMarksTheBodyMatchOrFallsBackToTheContext) {
  struct Case {
    const char* fts;
    std::string snippet;
  };
  // A body match is marked in place; a match found only in the context returns the context,
  // keeping "Browser" in its stored case though the query is lowercase.
  const Case cases[] = {
      {"fox", "the quick brown <mark>fox</mark>"},
      {"browser", "<mark>Browser</mark> Window"},
      {"needle", "one two three four five six seven eight nine ten <mark>needle</mark> eleven..."},
  };
  for (const auto& c : cases) {
    const auto hits = frames(c.fts);
    ASSERT_EQ(hits.size(), 1u) << c.fts;
    EXPECT_EQ(hits[0].snippet, c.snippet);
  }
}

TEST_F(RetrievalTest, RedactionsCountTheReusedResultOrElseTheFrameOrSegment) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> counts;
  for (const auto& hit : frames("secretword")) {
    counts.emplace_back(hit.document_id, hit.secret_redaction_count);
  }
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts,
            (std::vector<std::pair<std::int64_t, std::uint32_t>>{{30, 2}, {31, 3}, {32, 1}}));
  const auto heard = audios("secretword");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].secret_redaction_count, 2u);
}

TEST_F(RetrievalTest, HitsCarryTheirDocumentFrameAndSegment) {
  // Snapshot 10 leaves only document 10 among the filterword hits; its group key, text source kind
  // and session id come from the fixture, not from anything set above.
  const auto screen_hits = frames("filterword", {}, 10);
  ASSERT_EQ(screen_hits.size(), 1u);
  const auto& hit = screen_hits[0];
  EXPECT_EQ(hit.group_key, "frame-10");
  EXPECT_EQ(hit.app_bundle_id, "com.apple.Safari");
  EXPECT_EQ(hit.app_name, "Safari");
  EXPECT_EQ(hit.window_title, "Quarterly 50%_off\\x Report");
  EXPECT_EQ(hit.text_source_kind, "ocr");
  EXPECT_EQ(hit.frame.id, 10);
  EXPECT_EQ(hit.frame.captured_at, "2026-01-02T10:00:00Z");
  EXPECT_EQ(hit.frame.session_id, "screen-session");

  auto odd = audios("spanrow");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].span_start_ms, 0);
  EXPECT_EQ(odd[0].span_end_ms, 0);
  EXPECT_EQ(odd[0].source_kind, AudioSegmentSourceKind::Microphone);  // "System_Audio"
  EXPECT_EQ(odd[0].segment.id, 52);
  // Snapshot 21 leaves audio 20 and 21 in rank order, so the system-audio hit is picked out by id.
  const auto system = audios("filterword", {}, 21);
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(system[0].document_id == 21 ? system[0].source_kind : system[1].source_kind,
            AudioSegmentSourceKind::SystemAudio);
}

// Each query ORs the bad row's word with ranking, so good rows match too; a single unreadable row
// still fails the whole call instead of being skipped.
TEST_F(RetrievalTest, OneUnreadableRowFailsTheWholeBatch) {
  struct Case {
    const char* fts;
    AppInfraError::Kind kind;
  };
  const Case cases[] = {{"brokenrow", AppInfraError::Kind::Sql},
                        {"badstatus", AppInfraError::Kind::InvalidFrameEquivalenceStatus}};
  for (const auto& c : cases) {
    auto hits = index_->run(fetch_frame_hits(
        index_->pools().read_pool, std::string(c.fts) + " OR ranking", {}, kAll, 5000, 0));
    ASSERT_FALSE(hits) << c.fts;
    EXPECT_EQ(hits.error().kind(), c.kind);
  }
  // An unclosed quote is invalid full-text query syntax and surfaces as an Sql error, not as an
  // empty result.
  auto bad_match =
      index_->run(fetch_audio_hits(index_->pools().read_pool, "\"unclosed", {}, kAll, 5000, 0));
  ASSERT_FALSE(bad_match);
  EXPECT_EQ(bad_match.error().kind(), AppInfraError::Kind::Sql);
}

TEST_F(RetrievalTest, MatchingTurnsSourceSelectsTheSpeakersTurnsForOtherStatements) {
  struct Case {
    SearchSpeakerRefinement speaker;
    std::vector<std::int64_t> turn_ids;
  };
  // Person 7 selects turns 1 and 2 through clusters 100 and 101; cluster 102 selects turn 3;
  // person 9, named by no cluster, selects none.
  const Case cases[] = {{SearchSpeakerRefinement::person(7), {1, 2}},
                        {SearchSpeakerRefinement::cluster(102), {3}},
                        {SearchSpeakerRefinement::person(9), {}}};
  for (const auto& c : cases) {
    // The source clause is appended between the select list and ORDER BY, so it has to supply the
    // FROM part that names speaker_turns.
    sql::QueryBuilder builder("SELECT speaker_turns.id AS id");
    c.speaker.push_matching_turns_source(builder);
    builder.push(" ORDER BY speaker_turns.id");
    auto query = builder.build();
    auto rows = index_->run(index_->pools().read_pool.fetch_all(std::move(query)));
    ASSERT_TRUE(rows);
    std::vector<std::int64_t> turn_ids;
    for (const auto& row : *rows) turn_ids.push_back(*row.get<std::int64_t>("id"));
    EXPECT_EQ(turn_ids, c.turn_ids);
  }
}

TEST(SearchPredicates, AppAndUrlBindInStatementOrderWithNothingElseBetween) {
  NormalizedSearchRefinements refinements;
  refinements.apps = {{AppMatchKind::BundleIdOrNameKey, "Safari", "safari"}};
  refinements.url = "a_b";
  sql::QueryBuilder builder;
  push_search_refinement_predicates(builder, refinements);
  // Placeholders appear as bundle id, name key, url pattern; the bundle side is trimmed and both
  // sides lowercased, and the url is matched with LIKE using backslash as escape.
  EXPECT_EQ(builder.sql(),
            " AND ((LOWER(TRIM(COALESCE(search_documents.app_bundle_id, ''))) = LOWER(?) OR "
            "search_documents.app_name_search_key = ?)) AND "
            "LOWER(COALESCE(search_documents.url, '')) LIKE LOWER(?) ESCAPE '\\'");
  // Binds follow placeholder order; the bundle value keeps its case because LOWER runs in SQL, and
  // a_b arrives already escaped and wrapped as %a\_b%.
  EXPECT_EQ(builder.build().binds(),
            (std::vector<sql::Value>{std::string("Safari"), std::string("safari"),
                                     std::string("%a\\_b%")}));

  sql::QueryBuilder exists;
  // person(4) binds its id twice, once for the assigned person and once for the recognised one
  // when none is assigned; null segment ids are excluded on both sides of IN.
  SearchSpeakerRefinement::person(4).push_exists_predicate(exists, "t.segment_id");
  EXPECT_EQ(exists.sql(),
            "(t.segment_id IS NOT NULL AND t.segment_id IN (SELECT speaker_turns.audio_segment_id "
            "FROM speaker_turns JOIN recording_speaker_clusters ON "
            "recording_speaker_clusters.id = speaker_turns.cluster_id WHERE "
            "(recording_speaker_clusters.person_id = ? OR (recording_speaker_clusters.person_id "
            "IS NULL AND recording_speaker_clusters.recognition_person_id = ?)) AND "
            "speaker_turns.audio_segment_id IS NOT NULL))");
  EXPECT_EQ(exists.bind_count(), 2u);
}

TEST(SearchPredicates, LikePatternEscapesItsThreeSpecialCharactersOnly) {
  struct Case {
    const char* text;
    const char* pattern;
  };
  // Only %, _ and backslash get a backslash before the text is wrapped in %; empty text gives %%,
  // which matches any value, and *, [, ] and non-ASCII letters pass unchanged.
  const Case cases[] = {{"50%_off\\x", "%50\\%\\_off\\\\x%"}, {"", "%%"}, {"Ünï*[a]", "%Ünï*[a]%"}};
  for (const auto& c : cases) EXPECT_EQ(sqlite_contains_like_pattern(c.text), c.pattern);
}

TEST(RetrievalLimits, PageSizeAndFirstBatchLimitSaturate) {
  struct LimitCase {
    std::optional<std::uint32_t> limit;
    std::uint32_t expected;
  };
  // An absent limit gives 5, values above 50 become 50, and 0 stays 0.
  const LimitCase limits[] = {{std::nullopt, 5}, {0, 0}, {7, 7}, {50, 50}, {51, 50}};
  for (const auto& c : limits) EXPECT_EQ(clamp_limit(c.limit), c.expected);

  struct FetchCase {
    std::uint64_t offset;
    std::uint32_t page_size;
    std::uint64_t expected;
  };
  constexpr auto kMaxOffset = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMaxPage = std::numeric_limits<std::uint32_t>::max();
  // In these cases the fetch limit never falls below 250 or exceeds 5000, and offsets near the
  // uint64 maximum, where offset plus page size would overflow, give 5000 rather than wrapping.
  const FetchCase fetches[] = {{0, 0, 250},           {0, 4, 250},
                               {0, 5, 300},           {10, 20, 1550},
                               {95, 5, 5000},         {kMaxOffset, kMaxPage, 5000},
                               {kMaxOffset, 0, 5000}, {kMaxOffset - 1, 1, 5000}};
  for (const auto& c : fetches) {
    EXPECT_EQ(hit_fetch_limit(c.offset, c.page_size), c.expected) << c.offset << " " << c.page_size;
  }
}

TEST(MeaningSnippet, CollapsesWhiteSpaceAndCutsAt120Characters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string letters(120, 'a');
  // Every white-space character, U+3000 and NBSP included, collapses to one space and is trimmed;
  // 120 characters stay whole, more are cut to 120 plus an ellipsis, and in the 119-a case the
  // 120th character is the space, which is dropped before the ellipsis.
  const Case cases[] = {
      {"  a\n\tb  ", "a b"},
      {letters, letters},
      {letters + "b", letters + "\u2026"},
      {std::string(119, 'a') + " " + std::string(10, 'b'), std::string(119, 'a') + "\u2026"},
      // Characters, not bytes: 121 two-byte letters are cut to 120.
      {[] {
         std::string s;
         for (int i = 0; i < 121; ++i) s += "é";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += "é";
         return s + "\u2026";
       }()},
      {"\u3000 x\u00a0y ", "x y"},
  };
  for (const auto& c : cases) EXPECT_EQ(meaning_snippet(c.text), c.expected);
}

}  // namespace
}  // namespace zarvo::search
