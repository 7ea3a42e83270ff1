// The lookup of text that a frame reuses from an equivalent capture.
#include "app_infra/search/search_store.h"

#include <gtest/gtest.h>

#include "fixtures/opened_index.h"
#include "fixtures/search_documents.h"

namespace zarvo::search {
namespace {

fixtures::ScreenDocument reuse(std::int64_t id, std::int64_t frame_id,
                               std::optional<std::int64_t> processing_result_id,
                               bool insert_frame = true) {
  auto d = fixtures::screen_document(id, frame_id, "");
  d.body_text.reset();
  d.text_source_kind = "equivalent_reuse";
  d.processing_result_id = processing_result_id;
  d.insert_frame = insert_frame;
  return d;
}

TEST(EquivalentReuseText, NewestReusingDocumentWithRealTextWins) {
  fixtures::OpenedIndex index;
  const auto& f = index.fixture();
  // Frame 1: recognised directly only.
  fixtures::insert_processing_result(f, 600, "frame", 1, "direct text");
  auto direct = fixtures::screen_document(10, 1, "direct text");
  direct.processing_result_id = 600;
  // Frame 2: the newer document's text is blanks only, so the older one's is found, its white
  // space kept.
  fixtures::insert_processing_result(f, 601, "frame", 9, "  older text \n");
  fixtures::insert_processing_result(f, 602, "frame", 8, "   ");
  // Frame 3: a reusing document without a processing result, and one anchored to audio.
  fixtures::insert_processing_result(f, 603, "audio_segment", 4, "heard");
  auto audio_anchor = reuse(32, 3, 603, false);
  audio_anchor.anchor_type = "audio";
  // Frame 4: two reusing documents with text; the higher document id wins over the higher
  // processing result id.
  fixtures::insert_processing_result(f, 604, "audio_segment", 5, "first");
  fixtures::insert_processing_result(f, 605, "frame", 6, "second");
  // Frame 5: the source subject id is NULL.
  fixtures::insert_processing_result(f, 606, "frame", 0, "unreadable");
  f.exec("UPDATE processing_results SET subject_id = NULL WHERE id = 606");
  fixtures::insert_screen_documents(
      f, {direct, reuse(20, 2, 601), reuse(21, 2, 602, false), reuse(31, 3, std::nullopt),
          audio_anchor, reuse(41, 4, 604), reuse(40, 4, 605, false), reuse(50, 5, 606)});
  index.open();
  SearchStore store(index.pools());

  struct Case {
    std::int64_t frame_id;
    std::optional<EquivalentReuseText> expected;
  };
  const Case cases[] = {
      {1, std::nullopt},  {2, EquivalentReuseText{"  older text \n", "frame", 9}},
      {3, std::nullopt},  {4, EquivalentReuseText{"first", "audio_segment", 5}},
      {99, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = index.run(store.equivalent_reuse_text_for_frame(c.frame_id));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, c.expected) << "frame " << c.frame_id;
  }
  auto unreadable = index.run(store.equivalent_reuse_text_for_frame(5));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), AppInfraError::Kind::Sql);
}

}  // namespace
}  // namespace zarvo::search
