// The snippets of a page, read by document id: each one what the engine gives that document when
// it evaluates the expression for it alone, and an expression with a prefix evaluated once for the
// whole page, whatever its size.
#include "app_infra/search/keyword_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counted_evaluations.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo::search {
namespace {

constexpr std::int64_t kDocuments = 300;

// Words of many prefixes, so that a prefix stands for several words of the index; a document
// holds a few of them, some none of "pr".
std::string document_text(std::int64_t id) {
  static constexpr const char* kWords[] = {"press", "print",  "proof",  "prism", "note",
                                           "paper", "pretty", "probe",  "plain", "prior",
                                           "theme", "thing",  "thread", "coast", "code"};
  std::string text;
  for (std::int64_t i = 0; i < 6; ++i) {
    if (!text.empty()) text += ' ';
    text += kWords[(id * 7 + i * (id % 5 + 1)) % std::size(kWords)];
  }
  return text;
}

class PageSnippetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    search::testing::count_full_text_evaluations(fixture_);
    std::vector<fixtures::ScreenDocument> documents;
    for (std::int64_t id = 1; id <= kDocuments; ++id) {
      documents.push_back(fixtures::screen_document(id, id, document_text(id)));
    }
    fixtures::insert_screen_documents(fixture_, documents);
    fixture_.close();
    sql::PoolOptions options;
    options.connect.path = fixture_.db_path().string();
    options.max_connections = 1;
    options.check = [](sql::Connection& c) {
      return search::testing::register_counted_tokenizer(c);
    };
    auto pool = runner_.run(sql::Pool::connect(options));
    if (!pool) throw std::runtime_error(pool.error().to_string());
    pool_.emplace(std::move(*pool));
  }

  // The snippet the engine gives one document when it evaluates the expression for it alone.
  std::optional<std::string> snippet_alone(const std::string& fts_query, std::int64_t id) {
    auto statement = [&](sql::Connection& c) {
      return c.fetch_optional(
          sql::Query("SELECT CASE WHEN instr(snippet(search_documents_fts, 0, '<mark>', '</mark>', "
                     "'...', 12), '<mark>') > 0 THEN snippet(search_documents_fts, 0, '<mark>', "
                     "'</mark>', '...', 12) ELSE snippet(search_documents_fts, 1, '<mark>', "
                     "'</mark>', '...', 12) END AS snippet FROM search_documents_fts WHERE "
                     "search_documents_fts MATCH ?1 AND rowid = ?2")
              .bind(fts_query)
              .bind(id));
    };
    auto row = runner_.run(pool_->with_connection(statement));
    EXPECT_TRUE(row) << row.error().to_string();
    if (!row || !*row) return std::nullopt;
    return *(*row)->get<std::string>("snippet");
  }

  zarvo::testing::TempDir dir_;
  fixtures::CaptureIndexFixture fixture_ = fixtures::CaptureIndexFixture::create(
      dir_ / "save", dir_ / "keys", fixtures::CaptureIndexOptions{.key = {}});
  zarvo::testing::IoRunner runner_;
  std::optional<sql::Pool> pool_;
};

TEST_F(PageSnippetsTest, APrefixExpressionIsEvaluatedOnceForAPageOfAnySize) {
  struct Case {
    const char* fts_query;
    std::uint64_t phrases;  // the phrases the engine reads in one evaluation
  };
  const Case cases[] = {
      {"\"pr\"*", 1},
      {"\"pr\"* \"th\"*", 2},
      {"\"pr\"* \"th\"* \"co\"*", 3},
      {"\"note\" OR \"pr\"*", 2},
      {"\"pr\"* NOT \"press\"", 2},
  };
  for (const auto& c : cases) {
    for (const std::size_t page : {1u, 20u, 100u}) {
      // Every third document, the page spread over the whole index.
      std::vector<std::int64_t> ids;
      for (std::size_t i = 0; i < page; ++i) ids.push_back(1 + static_cast<std::int64_t>(i) * 3);
      const auto read_before = search::testing::query_phrases_read();
      auto snippets = runner_.run(fetch_snippets(*pool_, c.fts_query, ids));
      const auto read = search::testing::query_phrases_read() - read_before;
      ASSERT_TRUE(snippets) << snippets.error().message();
      EXPECT_EQ(read, c.phrases) << c.fts_query << ", page of " << page;
      for (const std::int64_t id : ids) {
        const auto found = snippets->find(id);
        const auto alone = snippet_alone(c.fts_query, id);
        ASSERT_EQ(found != snippets->end(), alone.has_value()) << c.fts_query << " " << id;
        if (alone) EXPECT_EQ(found->second, *alone) << c.fts_query << " " << id;
      }
    }
  }
}

}  // namespace
}  // namespace zarvo::search
