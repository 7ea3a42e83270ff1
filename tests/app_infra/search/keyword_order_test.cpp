// The keyword ordering pass against the engine's own ORDER BY, on documents whose ranks tie and
// whose start values are of every storage class, read in one statement and shared out.
#include "app_infra/search/keyword_order.h"

#include <gtest/gtest.h>

#include "app_infra/search/refinement_normalization.h"
#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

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

  const OrderingSplit never{milliseconds{1'000'000}, milliseconds{1'000'000},
                            milliseconds{1'000'000}, 1024};
  const OrderingSplit after_three{milliseconds{0}, milliseconds{0}, milliseconds{0}, 3};
  for (const auto& split : {never, after_three}) {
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

}  // namespace
}  // namespace zarvo::search
