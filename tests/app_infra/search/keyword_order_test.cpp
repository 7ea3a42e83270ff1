// The keyword ordering pass against the engine's own ORDER BY, on documents whose ranks tie and
// whose start values are of every storage class, read in one statement and shared out; a shared
// pass that gets no further connection; and a prefix's pass, cut only once.
#include "app_infra/search/keyword_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app_infra/search/refinement_normalization.h"
#include "counted_evaluations.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo::search {
namespace {

using std::chrono::milliseconds;

std::vector<std::int64_t> engine_order(sql::Connection& c, const std::string& anchor_type) {
  auto rows =
      c.fetch_all(sql::Query("SELECT search_documents.id AS id FROM search_documents_fts JOIN "
                             "search_documents ON search_documents.id = search_documents_fts.rowid "
                             "WHERE search_documents_fts MATCH 'tie' AND anchor_type = ?1 ORDER BY "
                             "bm25(search_documents_fts, 5.0, 1.0) ASC, absolute_start_at DESC, "
                             "search_documents.id DESC")
                      .bind(anchor_type));
  std::vector<std::int64_t> ids;
  EXPECT_TRUE(rows);
  if (!rows) return ids;
  for (const auto& row : *rows) ids.push_back(*row.get<std::int64_t>("id"));
  return ids;
}

// Documents 1 to `count`, three in four on screen and the others heard, every third holding
// `third_text` and the others `text`; the writer is closed after.
void insert_documents(fixtures::CaptureIndexFixture& fixture, std::int64_t count,
                      const std::string& text, const std::string& third_text) {
  std::vector<fixtures::ScreenDocument> screen;
  std::vector<fixtures::AudioDocument> audio;
  for (std::int64_t id = 1; id <= count; ++id) {
    const std::string& body = id % 3 ? text : third_text;
    if (id % 4) {
      screen.push_back(fixtures::screen_document(id, id, body));
    } else {
      audio.push_back(fixtures::audio_document(id, id, body, id, id + 10));
    }
  }
  fixtures::insert_screen_documents(fixture, screen);
  fixtures::insert_audio_documents(fixture, audio);
  fixture.close();
}

// A pass read in one statement, and one shared out after its first three rows.
const OrderingSplit kNever{milliseconds{1'000'000}, milliseconds{1'000'000},
                           milliseconds{1'000'000}, 1024};
const OrderingSplit kAfterThree{milliseconds{0}, milliseconds{0}, milliseconds{0}, 3};

// The screen documents' ids, then the audio documents'.
std::vector<std::int64_t> ordered_ids(const KeywordOrder& order) {
  std::vector<std::int64_t> out;
  for (const auto& d : order.frames) out.push_back(d.document_id);
  for (const auto& d : order.audio) out.push_back(d.document_id);
  return out;
}

TEST(KeywordOrder, TiedRanksFollowTheEnginesOrderOfStartValuesWhetherOrNotThePassIsShared) {
  fixtures::OpenedIndex index;
  const auto& fixture = index.fixture();
  // Every start value storage class, equal values of two classes, a prefix before its extension.
  const std::vector<std::string> starts = {"NULL",
                                           "5",
                                           "2.5",
                                           "5.0",
                                           "'b'",
                                           "'a'",
                                           "X'00'",
                                           "X'0000'",
                                           "''",
                                           "-1",
                                           "'a'",
                                           "1e300",
                                           "X''",
                                           "NULL",
                                           "9223372036854775807",
                                           "'2026-01-01T10:00:00Z'"};
  std::vector<fixtures::ScreenDocument> screen;
  std::vector<fixtures::AudioDocument> audio;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i) + 1;
    screen.push_back(fixtures::screen_document(id, id, "tie"));
    audio.push_back(fixtures::audio_document(100 + id, id, "tie", 0, 1000));
  }
  // One document that ranks apart from the ties.
  screen.push_back(fixtures::screen_document(50, 50, "tie tie tie"));
  fixtures::insert_screen_documents(fixture, screen);
  fixtures::insert_audio_documents(fixture, audio);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    for (const std::int64_t id : {std::int64_t(i) + 1, std::int64_t(i) + 101}) {
      fixture.exec("UPDATE search_documents SET absolute_start_at = " + starts[i] +
                   " WHERE id = " + std::to_string(id));
    }
  }
  const auto expected_frames = engine_order(fixture.connection(), "frame");
  const auto expected_audio = engine_order(fixture.connection(), "audio");
  ASSERT_EQ(expected_frames.size(), starts.size() + 1);
  index.open();

  for (const auto& split : {kNever, kAfterThree}) {
    auto order = index.run(fetch_keyword_order(
        index.pools().read_pool, "tie", NormalizedSearchRefinements{}, 1000, true, true, split));
    ASSERT_TRUE(order) << order.error().message();
    std::vector<std::int64_t> frames;
    for (const auto& d : order->frames) frames.push_back(d.document_id);
    std::vector<std::int64_t> heard;
    for (const auto& d : order->audio) heard.push_back(d.document_id);
    EXPECT_EQ(frames, expected_frames);
    EXPECT_EQ(heard, expected_audio);
  }
}

TEST(KeywordOrder, ASharedPassFinishesOnItsOwnConnectionWhenNoOtherOpens) {
  zarvo::testing::TempDir dir;
  auto fixture = fixtures::CaptureIndexFixture::create(dir / "save", dir / "keys",
                                                       fixtures::CaptureIndexOptions{.key = {}});
  insert_documents(fixture, 60, "word", "word word");

  // The two ways the pool fails to open a connection: a failing check, retried until the acquire
  // time-out, and an open error, returned at once (here the file is gone once the pool's first
  // connection holds it open).
  struct Case {
    const char* name;
    bool remove_file;
  };
  const Case cases[] = {{"checks fail until the time-out", false},
                        {"the file no longer opens", true}};
  for (const auto& c : cases) {
    const auto path = dir / ("copy.db");
    std::filesystem::copy_file(fixture.db_path(), path,
                               std::filesystem::copy_options::overwrite_existing);
    auto checks = std::make_shared<std::atomic<int>>(0);
    sql::PoolOptions options;
    options.connect.path = path.string();
    options.max_connections = 4;
    options.acquire_timeout = milliseconds{200};
    options.check = [checks, &c](sql::Connection&) -> sql::SqlResult<void> {
      if (checks->fetch_add(1) == 0 || c.remove_file) return {};
      std::this_thread::sleep_for(milliseconds{300});  // outlasts the time-out
      return sql::SqlError::protocol("no further connection");
    };
    zarvo::testing::run_async([&]() -> boost::asio::awaitable<void> {
      auto pool = co_await sql::Pool::connect(options);
      EXPECT_TRUE(pool) << c.name;
      if (!pool) co_return;
      auto whole = co_await fetch_keyword_order(*pool, "word", NormalizedSearchRefinements{}, 1000,
                                                true, true, kNever);
      if (c.remove_file) std::filesystem::remove(path);
      auto shared = co_await fetch_keyword_order(*pool, "word", NormalizedSearchRefinements{}, 1000,
                                                 true, true, kAfterThree);
      EXPECT_TRUE(whole && shared)
          << c.name << ": " << (whole ? shared.error() : whole.error()).message();
      if (!whole || !shared) co_return;
      EXPECT_EQ(ordered_ids(*shared), ordered_ids(*whole)) << c.name;
      EXPECT_EQ(ordered_ids(*whole).size(), 60u) << c.name;
    }());
    if (!c.remove_file) EXPECT_GT(checks->load(), 1) << c.name;  // more connections were asked for
  }
}

TEST(KeywordOrder, APrefixPassIsCutOnceIntoTwoHalvesWhereAWordsPassIsSharedOut) {
  zarvo::testing::TempDir dir;
  auto fixture = fixtures::CaptureIndexFixture::create(dir / "save", dir / "keys",
                                                       fixtures::CaptureIndexOptions{.key = {}});
  search::testing::count_full_text_evaluations(fixture);
  insert_documents(fixture, 200, "press word", "print proof word word");
  sql::PoolOptions options;
  options.connect.path = fixture.db_path().string();
  options.max_connections = 4;
  options.check = [](sql::Connection& c) { return search::testing::register_counted_tokenizer(c); };

  struct Case {
    const char* fts_query;
    std::uint64_t phrases;  // the phrases the engine reads in one evaluation
    // How often the split pass evaluates the expression; absent: as often as the split rule cuts
    // it, more than once.
    std::optional<std::uint64_t> evaluations;
  };
  const Case cases[] = {
      {"\"word\"", 1, std::nullopt}, {"\"pr\"*", 1, 2}, {"\"pr\"* \"word\"", 2, 2}};
  zarvo::testing::run_async([&]() -> boost::asio::awaitable<void> {
    auto pool = co_await sql::Pool::connect(options);
    EXPECT_TRUE(pool);
    if (!pool) co_return;
    for (const auto& c : cases) {
      auto whole = co_await fetch_keyword_order(*pool, c.fts_query, NormalizedSearchRefinements{},
                                                1000, true, true, kNever);
      const auto read_before = search::testing::query_phrases_read();
      auto split = co_await fetch_keyword_order(*pool, c.fts_query, NormalizedSearchRefinements{},
                                                1000, true, true, kAfterThree);
      const auto read = search::testing::query_phrases_read() - read_before;
      EXPECT_TRUE(whole && split) << c.fts_query;
      if (!whole || !split) continue;
      EXPECT_EQ(ordered_ids(*split), ordered_ids(*whole)) << c.fts_query;
      if (c.evaluations) {
        EXPECT_EQ(read, *c.evaluations * c.phrases) << c.fts_query;
      } else {
        EXPECT_GT(read, c.phrases) << c.fts_query;
      }
    }
  }());
}

}  // namespace
}  // namespace zarvo::search
