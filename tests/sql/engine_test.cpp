// The engine this build links: SQLCipher 4 community with FTS5, JSON and the vec0 module.
#include <gtest/gtest.h>

#include "fixtures/capture_index_fixture.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using fixtures::open_fixture_connection;

std::string one_text(sql::Connection& c, const std::string& statement) {
  auto row = c.fetch_one(sql::Query(statement));
  EXPECT_TRUE(row) << (row ? "" : row.error().to_string());
  if (!row) return {};
  auto text = row->decode<std::string>("", row->at(0));
  return text ? *text : std::string();
}

TEST(Engine, IsSqlcipherFourCommunityWithFtsJsonAndVec0) {
  testing::TempDir dir;
  auto c = open_fixture_connection(dir / "engine.db", fixtures::kRawKeyPassphrase, true);
  EXPECT_EQ(one_text(*c, "PRAGMA cipher_version").rfind("4.5.", 0), 0u);
  EXPECT_NE(one_text(*c, "PRAGMA cipher_version").find("community"), std::string::npos);

  ASSERT_TRUE(
      c->execute_batch("CREATE VIRTUAL TABLE words USING fts5(body, tokenize='unicode61');"
                       "CREATE VIRTUAL TABLE grams USING fts5(body, tokenize='trigram');"
                       "INSERT INTO words(body) VALUES ('Grüße aus Zürich');"
                       "INSERT INTO grams(body) VALUES ('deployment pipeline');"
                       "CREATE VIRTUAL TABLE vectors USING vec0(embedding int8[2]);"));
  EXPECT_EQ(one_text(*c, "SELECT body FROM words WHERE words MATCH 'grüße'"), "Grüße aus Zürich");
  EXPECT_EQ(one_text(*c, "SELECT body FROM grams WHERE grams MATCH 'loym'"), "deployment pipeline");
  EXPECT_EQ(one_text(*c, "SELECT json_extract('{\"a\":[1,\"x\"]}', '$.a[1]')"), "x");
  EXPECT_EQ(one_text(*c, "SELECT vec_version()").rfind("v0.1.", 0), 0u);
}

TEST(Engine, WrongKeyFailsTheFirstReadWithNotADatabase) {
  testing::TempDir dir;
  {
    auto writer = open_fixture_connection(dir / "k.db", std::string("right"), true);
    ASSERT_TRUE(writer->execute_batch("CREATE TABLE t(x)"));
  }
  auto reader = open_fixture_connection(dir / "k.db", std::string("wrong"), false);
  auto r = reader->fetch_one(sql::Query("SELECT count(*) FROM sqlite_master"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 26);
  EXPECT_EQ(r.error().message, "file is not a database");
}

}  // namespace
}  // namespace zarvo
