// The index's tokenizer as the parse asks it, checked against what the full-text table of the
// capture index schema itself stores for the same texts.
#include "app_infra/search/index_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fixtures/capture_index_schema.h"
#include "sql/connection.h"

namespace zarvo::search {
namespace {

TEST(IndexTokenizer, CountsAndFoldsTokensAsTheCaptureIndexTableStoresThem) {
  // The database is in memory. The fts5vocab 'instance' table lists each token stored per
  // document, with its offset.
  sql::ConnectOptions options;
  options.path = ":memory:";
  options.create_if_missing = true;
  auto opened = sql::Connection::open(options);
  ASSERT_TRUE(opened.has_value());
  std::unique_ptr<sql::Connection> db = std::move(*opened);
  ASSERT_TRUE(db->execute_batch(fixtures::capture_index_schema_sql(std::nullopt) +
                                "CREATE VIRTUAL TABLE tokens USING "
                                "fts5vocab(search_documents_fts, 'instance');")
                  .has_value());

  const std::string texts[] = {
      "project",
      "quarterly budget",
      // Alphanumeric to ICU, separators to the index.
      "p\u24b6q",
      "\u24b6project",
      "a\u0345b",
      "a\u05b0b",
      "\u0915\u093e\u0915",
      "a\U0001F130b",
      "pr\u24b6",
      // Letters the index folds or keeps whole.
      "Stra\u00dfe",
      "CAF\u00c9",
      "cafe\u0301",
      "\u65e5\u672c\u8a9e",
      "x\ue000y",
      "\u01c5a",
      // Separators to both.
      "e-mail",
      "!!",
      "a\u200bb",
      "",
  };
  IndexTokenizer tokenizer;
  std::int64_t rowid = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Each text gets its own rowid, so `doc = rowid` selects only that text's tokens. The empty
    // text is expected to store none.
    ++rowid;
    ASSERT_TRUE(db->execute(sql::Query("INSERT INTO search_documents_fts (rowid, body_text) "
                                       "VALUES (?1, ?2)")
                                .bind(sql::Value(rowid))
                                .bind(sql::Value(text)))
                    .has_value());
    const auto stored = db->fetch_all(
        sql::Query("SELECT term, length(term) AS chars FROM tokens WHERE doc = ?1 ORDER BY offset")
            .bind(sql::Value(rowid)));
    ASSERT_TRUE(stored.has_value());
    // A cap of 100 is far above any text's token count, so the count read is exact.
    const IndexTokens read = tokenizer.read(text, 100);
    EXPECT_EQ(read.count, stored->size());
    if (!stored->empty()) {
      // SQLite's length() on text counts characters, not bytes, so first_length is compared in
      // characters.
      EXPECT_EQ(read.first_length, *stored->front().get<std::size_t>("chars"));
    }
  }
}

TEST(IndexTokenizer, StopsReadingAtTheTokenPastTheCap) {
  IndexTokenizer tokenizer;
  // Five tokens with a cap of 2 give a count of 3. Reading stops at the first token past the cap,
  // so a count of cap + 1 marks an overflow, while "a b", exactly at the cap, counts 2.
  EXPECT_EQ(tokenizer.read("a b c d e", 2).count, 3u);
  EXPECT_EQ(tokenizer.read("a b", 2).count, 2u);
}

}  // namespace
}  // namespace zarvo::search
