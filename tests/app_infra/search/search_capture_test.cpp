// The search road: gates that answer without SQL, paging and has-more flags, the snapshot, the
// list switches, and sameness with the step-by-step road on a generated index.
#include <gtest/gtest.h>

#include <random>

#include "app_infra/search/search_store.h"
#include "capture_runtime/logging.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"
#include "step_by_step_search.h"

namespace zarvo::search {
namespace {

using fixtures::audio_document;
using fixtures::screen_document;

constexpr const char* kWords[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta",
                                  "eta",   "theta", "iota",  "kappa", "lambda",  "omicron"};

SearchOptions fixed_options(SearchBatchSizes batches = {}) {
  SearchOptions o{*LocalClock::for_zone("UTC", [] { return std::chrono::system_clock::now(); }),
                  batches};
  return o;
}

// A few hundred documents: words drawn with a skewed distribution, frames of several sessions
// whose proofs make runs of equal screens, and audio spread over a few recordings.
void fill_corpus(const fixtures::CaptureIndexFixture& fixture) {
  std::mt19937 random(7);
  auto word = [&] {
    // "alpha" is in most documents, "omicron" in few.
    std::geometric_distribution<int> pick(0.35);
    return std::string(kWords[std::min<int>(pick(random), std::size(kWords) - 1)]);
  };
  std::vector<fixtures::ScreenDocument> screens;
  for (int i = 1; i <= 240; ++i) {
    const int frame = (i + 1) / 2;  // two documents per frame
    const int minute = frame % 60;
    char at[32];
    std::snprintf(at, sizeof at, "2026-02-0%dT10:%02d:%02dZ", 1 + frame / 60, minute, i % 60);
    auto d = screen_document(i, frame, word() + " " + word() + " " + word(), at);
    d.insert_frame = i % 2 == 1;
    d.frame.session_id = frame % 3 == 0 ? "screen-a" : "screen-b";
    d.frame.file_path = "/cap/.x-segment-" + std::to_string(frame / 10) + "/frames/" +
                        std::to_string(frame) + ".png";
    if (frame % 4 != 0) {  // equal proofs within runs of ten frames
      d.frame.equivalence_status = "ready";
      d.frame.equivalence_hint = "h";
      d.frame.equivalence_version = 1;
      d.frame.equivalence_proof = sql::Blob(1024, static_cast<std::uint8_t>(frame / 10));
    }
    d.window_title = "window " + std::to_string(frame % 5);
    d.app_name = frame % 2 ? "Editor" : "Browser";
    d.frame_redactions = frame % 7 == 0 ? 1 : 0;
    if (i % 3 == 0) {
      d.embedding =
          std::vector<float>{static_cast<float>(i % 5), 1.0f, static_cast<float>(i % 7), 0.5f};
    }
    screens.push_back(std::move(d));
  }
  fixtures::insert_screen_documents(fixture, screens);
  std::vector<fixtures::AudioDocument> audio;
  for (int i = 0; i < 120; ++i) {
    const int segment = 1 + i / 15;
    const std::int64_t start = (i % 15) * 1800 + (i % 4) * 500;
    auto d = audio_document(1000 + i, segment, word() + " " + word(), start, start + 1200);
    d.insert_segment = i % 15 == 0;
    d.segment.started_at = "2026-02-01T11:0" + std::to_string(segment) + ":00Z";
    d.segment_redactions = segment == 3 && i % 15 == 0 ? 2 : 0;
    if (i % 4 == 0) {
      d.embedding =
          std::vector<float>{1.0f, static_cast<float>(i % 3), 0.25f, static_cast<float>(i % 6)};
    }
    audio.push_back(std::move(d));
  }
  fixtures::insert_audio_documents(fixture, audio);
  // Rows that no full statement joins, whose anchor columns hold values of the wrong type: a
  // search skips them as the joins do. Document 1306 joins segment 1 but its span does not read,
  // so a search for its word fails on both roads.
  fixtures::insert_screen_document(fixture, screen_document(1300, 1300, "alpha beta omicron"));
  fixtures::insert_screen_document(fixture, screen_document(1301, 1301, "alpha gamma"));
  for (int i = 0; i < 5; ++i) {
    auto d = audio_document(1302 + i, 1, "alpha omicron", 0, 1000);
    d.insert_segment = false;
    if (i == 4) d.body_text = "kaputt";
    fixtures::insert_audio_document(fixture, d);
  }
  fixture.exec(
      "UPDATE search_documents SET frame_id = CASE id WHEN 1300 THEN 'frame seven' ELSE X'07' END "
      "WHERE id IN (1300, 1301)");
  fixture.exec(
      "UPDATE search_documents SET audio_segment_id = 'segment one' WHERE id = 1302; "
      "UPDATE search_documents SET audio_segment_id = 2.5 WHERE id = 1303; "
      "UPDATE search_documents SET audio_segment_id = 77, span_start_ms = 'soon' WHERE id = 1304; "
      "UPDATE search_documents SET audio_segment_id = 78, span_end_ms = 1.5 WHERE id = 1305; "
      "UPDATE search_documents SET span_start_ms = 'soon' WHERE id = 1306");
  fixture.exec(
      "INSERT INTO frames(id, session_id, file_path, captured_at, created_at, updated_at) "
      "VALUES (900, 'mic-session', '/f/900.png', '2026-02-01T11:01:05Z', 't', 't')");
}

class SearchCaptureTest : public ::testing::Test {
 protected:
  SearchStore store() {
    if (!opened_) {
      index_.open();
      opened_ = true;
    }
    return SearchStore(index_.pools());
  }
  SearchCaptureResponse search(SearchCaptureRequest request,
                               SearchOptions options = fixed_options()) {
    auto response = index_.run(store().search_capture(std::move(request), std::move(options)));
    EXPECT_TRUE(response) << response.error().message();
    return response ? std::move(*response) : SearchCaptureResponse{};
  }
  // Runs the request on both roads and compares the answers field by field, or the messages when
  // a road fails; true when both failed.
  bool expect_step_by_step_answer(const SearchCaptureRequest& request, SearchOptions options,
                                  const std::string& name) {
    const SearchBatchSizes batches = options.batches;
    auto fast = index_.run(store().search_capture(request, std::move(options)));
    auto literal = index_.run(
        testing::step_by_step_search(index_.pools().read_pool, request, fixed_options(batches)));
    if (!fast || !literal) {
      EXPECT_FALSE(fast || literal)
          << name << ": " << (fast ? literal.error() : fast.error()).message();
      if (!fast && !literal) {
        EXPECT_EQ(fast.error().message(), literal.error().message()) << name;
      }
      return true;
    }
    EXPECT_EQ(fast->frames.size(), literal->frames.size()) << name;
    EXPECT_EQ(fast->audio.size(), literal->audio.size()) << name;
    for (std::size_t i = 0; i < std::min(fast->frames.size(), literal->frames.size()); ++i) {
      EXPECT_EQ(fast->frames[i], literal->frames[i]) << name << " frame " << i;
    }
    for (std::size_t i = 0; i < std::min(fast->audio.size(), literal->audio.size()); ++i) {
      EXPECT_EQ(fast->audio[i], literal->audio[i]) << name << " audio " << i;
    }
    EXPECT_TRUE(*fast == *literal) << name;
    return false;
  }

  fixtures::OpenedIndex index_;
  bool opened_ = false;
};

// Shares out the keyword ordering pass among connections after the first rows.
const OrderingSplit kSplitAtOnce{std::chrono::milliseconds{0}, std::chrono::milliseconds{0},
                                 std::chrono::milliseconds{0}, 1};

TEST_F(SearchCaptureTest, MatchesTheStepByStepRoadFieldByField) {
  fill_corpus(index_.fixture());
  const SearchBatchSizes small{3, 2, 4, 5};
  struct Case {
    const char* query;
    std::uint32_t frame_offset, audio_offset;
    SearchBatchSizes batches;
    std::optional<std::vector<float>> vector = std::nullopt;
    // Shares out the keyword ordering pass among connections after the first rows.
    std::optional<OrderingSplit> split = std::nullopt;
    std::optional<std::int64_t> snapshot = std::nullopt;
    bool fails = false;  // both roads fail, with the same message
  };
  const std::vector<float> probe{1.0f, 0.5f, 2.0f, 0.0f};
  const OrderingSplit at_once = kSplitAtOnce;
  const OrderingSplit after_seven{std::chrono::milliseconds{0}, std::chrono::milliseconds{0},
                                  std::chrono::milliseconds{0}, 7};
  const Case cases[] = {
      {"alpha", 0, 0, small, probe},
      {"omicron", 2, 1, small, probe},
      {"", 0, 0, small, probe},  // the vector alone
      {"alpha", 0, 0, {}},
      {"alpha", 0, 0, small},
      {"alpha", 10, 7, small},
      {"omicron", 0, 0, small},
      {"beta OR theta", 5, 0, small},
      {"gamma -alpha", 0, 3, small},
      {"zeta", 1000, 1000, small},
      {"\"alpha beta\"", 0, 0, small},
      {"alpha", 0, 0, small, std::nullopt, at_once},
      {"alpha", 10, 7, {}, std::nullopt, after_seven},
      {"beta OR theta", 5, 2, small, std::nullopt, at_once, 200},
      {"gamma -alpha", 0, 3, small, std::nullopt, after_seven},
      {"kaputt", 0, 0, small, std::nullopt, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SearchCaptureRequest request;
    request.query = c.query;
    request.frame_offset = c.frame_offset;
    request.audio_offset = c.audio_offset;
    request.query_vector = c.vector;
    request.snapshot_document_id = c.snapshot;
    SearchOptions options = fixed_options(c.batches);
    if (c.split) options.ordering_split = *c.split;
    EXPECT_EQ(expect_step_by_step_answer(request, options, c.query), c.fails) << c.query;
    if (c.split) {
      // The pass was shared out: the pool opened more connections for its parts.
      EXPECT_GT(index_.pools().read_pool.size(), 1u) << c.query;
    }
    if (c.vector && std::string_view(c.query).empty()) {
      // The vector alone finds results, and they are vector-only groups.
      auto fast = search(request, fixed_options(c.batches));
      ASSERT_FALSE(fast.frames.empty());
      EXPECT_TRUE(fast.frames.front().semantic_only);
    }
  }
}

// Prefixes at a client's page sizes: snippets of pages of 1, 20 and 100 results (the engine cuts
// 100 to 50 per list) and an ordering pass the split rule would share out.
TEST_F(SearchCaptureTest, PrefixSearchesMatchTheStepByStepRoadAtEveryPageSize) {
  fill_corpus(index_.fixture());
  const char* queries[] = {"al*",         "be* th*",      "ga* de* al*",
                           "lam* OR om*", "al* -bet*",    "\"alpha beta\" ga*",
                           "omicron ze*", "kaputt OR al*"};
  for (const char* query : queries) {
    for (const std::uint32_t limit : {1u, 20u, 100u}) {
      for (const bool split : {false, true}) {
        SearchCaptureRequest request{.query = query, .frame_limit = limit, .audio_limit = limit};
        SearchOptions options = fixed_options();
        if (split) options.ordering_split = kSplitAtOnce;
        const std::string name =
            std::string(query) + ", limit " + std::to_string(limit) + (split ? ", split" : "");
        // Document 1306's span does not read: a search that finds it fails on both roads.
        const bool fails = query == std::string("kaputt OR al*");
        EXPECT_EQ(expect_step_by_step_answer(request, options, name), fails) << name;
      }
    }
  }
}

// Random queries of words, prefixes, OR and exclusions, at random page sizes and offsets.
TEST_F(SearchCaptureTest, RandomQueriesMatchTheStepByStepRoad) {
  fill_corpus(index_.fixture());
  std::mt19937 random(11);
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::uint32_t limits[] = {1, 5, 20, 100};
  for (int round = 0; round < 40; ++round) {
    std::string query;
    const std::size_t terms = 1 + pick(3);
    for (std::size_t t = 0; t < terms; ++t) {
      std::string word = kWords[pick(std::size(kWords))];
      switch (pick(4)) {
        case 0:
          word = word.substr(0, 2 + pick(2)) + "*";
          break;
        case 1:
          if (t > 0) query += " OR";
          break;
        case 2:
          if (t > 0) word = "-" + word;
          break;
        default:
          break;
      }
      query += (query.empty() ? "" : " ") + word;
    }
    SearchCaptureRequest request{.query = query,
                                 .frame_limit = limits[pick(std::size(limits))],
                                 .frame_offset = static_cast<std::uint32_t>(pick(2) * 3),
                                 .audio_limit = limits[pick(std::size(limits))],
                                 .audio_offset = static_cast<std::uint32_t>(pick(2) * 2)};
    SearchOptions options = fixed_options();
    if (pick(2) == 0) options.ordering_split = kSplitAtOnce;
    expect_step_by_step_answer(request, options, query);
  }
}

TEST_F(SearchCaptureTest, GatesAnswerEmptyWithoutTouchingTheDatabase) {
  fill_corpus(index_.fixture());
  struct Case {
    const char* name;
    SearchCaptureRequest request;
    std::size_t errors;
    bool app_filter_echoed;
  };
  SearchCaptureRequest blank_window;
  blank_window.query = "alpha";
  blank_window.refinements = SearchCaptureRefinements{};
  blank_window.refinements->window_title = "   ";
  const Case cases[] = {
      {"one character", {.query = "a"}, 0, false},
      {"one two-byte character", {.query = "\xC3\xA9"}, 0, false},
      {"operator only", {.query = "app:Editor"}, 0, true},
      {"blank window title", blank_window, 1, false},
      {"unbalanced quote", {.query = "\"alpha"}, 1, false},
  };
  // The index is closed to this test: a search that ran a statement would fail.
  index_.open();
  opened_ = true;
  index_.run([](sql::Pool pool) -> boost::asio::awaitable<bool> {
    pool.close();
    co_return true;
  }(index_.pools().read_pool));
  for (const auto& c : cases) {
    auto response = search(c.request);
    EXPECT_TRUE(response.frames.empty() && response.audio.empty()) << c.name;
    EXPECT_EQ(response.snapshot_document_id, 0) << c.name;
    EXPECT_EQ(response.errors.size(), c.errors) << c.name;
    EXPECT_EQ(!response.refinements.apps.empty(), c.app_filter_echoed) << c.name;
  }
}

TEST_F(SearchCaptureTest, FiltersSwitchListsOffAndPagesFollowTheSnapshot) {
  fill_corpus(index_.fixture());
  auto counts = [&](const std::string& q, std::optional<std::string> url = std::nullopt) {
    SearchCaptureRequest r{.query = q};
    if (url) {
      r.refinements = SearchCaptureRefinements{};
      r.refinements->url = url;
    }
    auto response = search(r);
    return std::pair{response.frames.size(), response.audio.size()};
  };
  EXPECT_EQ(counts("alpha source:mic").first, 0u);
  EXPECT_GT(counts("alpha source:mic").second, 0u);
  EXPECT_EQ(counts("alpha source:screen").second, 0u);
  EXPECT_EQ(counts("alpha app:Editor").second, 0u);
  const auto url_only = counts("alpha", std::string("nowhere"));
  EXPECT_EQ(url_only.first, 0u);  // no document has that URL, but both lists ran

  // Exactly offset + page size groups: no more; an offset past the end: an empty page.
  auto all = search({.query = "omicron", .frame_limit = 50});
  const auto total = static_cast<std::uint32_t>(all.frames.size());
  ASSERT_GT(total, 2u);
  EXPECT_FALSE(
      search({.query = "omicron", .frame_limit = 2, .frame_offset = total - 2}).frames_has_more);
  EXPECT_TRUE(
      search({.query = "omicron", .frame_limit = 2, .frame_offset = total - 3}).frames_has_more);
  auto past = search({.query = "omicron", .frame_limit = 2, .frame_offset = total + 5});
  EXPECT_TRUE(past.frames.empty());
  EXPECT_FALSE(past.frames_has_more);

  // A negative snapshot reads as 0 and sees nothing.
  auto none = search({.query = "alpha", .snapshot_document_id = -5});
  EXPECT_EQ(none.snapshot_document_id, 0);
  EXPECT_TRUE(none.frames.empty() && none.audio.empty());
  EXPECT_FALSE(none.frames_has_more || none.audio_has_more);
}

TEST_F(SearchCaptureTest, PagesStayStableWhenNewerDocumentsArrive) {
  fill_corpus(index_.fixture());
  auto first = search({.query = "omicron", .frame_limit = 3});
  fixtures::insert_screen_document(index_.fixture(),
                                   screen_document(5000, 5000, "omicron omicron omicron omicron"));
  auto second_page_same_snapshot = search(
      {.query = "omicron", .snapshot_document_id = first.snapshot_document_id, .frame_limit = 3});
  // The same groups in the same order (bm25 values themselves follow the index's statistics).
  auto ids = [](const SearchCaptureResponse& r) {
    std::vector<std::string> out;
    for (const auto& f : r.frames) out.push_back(f.id);
    return out;
  };
  EXPECT_EQ(ids(second_page_same_snapshot), ids(first));
  EXPECT_EQ(second_page_same_snapshot.snapshot_document_id, first.snapshot_document_id);
  auto fresh = search({.query = "omicron", .frame_limit = 3});
  EXPECT_GT(fresh.snapshot_document_id, first.snapshot_document_id);
  EXPECT_EQ(fresh.frames.front().frame_id, 5000);
}

TEST_F(SearchCaptureTest, SnippetsRedactionCountsAndAlignmentReachThePage) {
  fill_corpus(index_.fixture());
  auto response = search({.query = "alpha", .frame_limit = 50, .audio_limit = 50});
  ASSERT_FALSE(response.frames.empty());
  for (const auto& f : response.frames) {
    EXPECT_NE(f.snippet.find("<mark>"), std::string::npos) << f.id;
  }
  EXPECT_TRUE(std::any_of(response.frames.begin(), response.frames.end(),
                          [](const auto& f) { return f.has_secret_redactions; }));
  EXPECT_TRUE(std::any_of(response.audio.begin(), response.audio.end(),
                          [](const auto& a) { return a.secret_redaction_count == 2; }));
  // Segment 1's recording starts 11:01:00 and frame 900 of its own session lies 5 s later.
  EXPECT_TRUE(std::any_of(response.audio.begin(), response.audio.end(), [](const auto& a) {
    return a.aligned_frame && a.aligned_frame->id == 900;
  }));
}

}  // namespace
}  // namespace zarvo::search
