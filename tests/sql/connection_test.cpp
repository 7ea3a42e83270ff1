// Statements, bound parameters and the query builder on a real SQLCipher file.
#include "sql/connection.h"

#include <gtest/gtest.h>

#include "fixtures/capture_index_fixture.h"
#include "support/temp_dir.h"

namespace zarvo::sql {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = fixtures::open_fixture_connection(dir_ / "c.db", std::string("k"), true);
    ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, v)"));
  }
  testing::TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(ConnectionTest, BoundValuesAreNeverReadAsSql) {
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(conn_->execute(
      Query("INSERT INTO t(name, v) VALUES (?1, ?2)").bind(hostile).bind(Blob{0, 1, 2})));
  auto rows = conn_->fetch_all(Query("SELECT name, v FROM t WHERE name = ?1").bind(hostile));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(*(*rows)[0].get<std::string>("name"), hostile);
  EXPECT_EQ(*(*rows)[0].get<Blob>("v"), (Blob{0, 1, 2}));
}

TEST_F(ConnectionTest, BuilderBindsEachPushedValueInOrder) {
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(conn_->execute(Query("INSERT INTO t(id, name) VALUES (?1, ?2)")
                                   .bind(std::int64_t{i})
                                   .bind("n" + std::to_string(i))));
  }
  QueryBuilder b("SELECT id FROM t WHERE id IN (");
  b.push_bind(std::int64_t{4}).push(", ").push_bind(std::int64_t{2});
  b.push(") AND name != ").push_bind(std::string("n2")).push(" ORDER BY id");
  EXPECT_EQ(b.sql(), "SELECT id FROM t WHERE id IN (?, ?) AND name != ? ORDER BY id");
  auto rows = conn_->fetch_all(b.build());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(*(*rows)[0].get<std::int64_t>("id"), 4);
}

TEST_F(ConnectionTest, MisboundStatementsAndMissingRowsAreErrors) {
  auto wrong_count = conn_->fetch_all(Query("SELECT ?1, ?2").bind(std::int64_t{1}));
  ASSERT_FALSE(wrong_count);
  EXPECT_EQ(wrong_count.error().kind, SqlErrorKind::Protocol);

  auto none = conn_->fetch_one(Query("SELECT id FROM t WHERE id = -1"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, SqlErrorKind::RowNotFound);

  auto bad_sql = conn_->fetch_all(Query("SELEC 1"));
  ASSERT_FALSE(bad_sql);
  EXPECT_EQ(bad_sql.error().code, 1);
}

TEST_F(ConnectionTest, SteppingReadsEachRowsValuesWithoutBuildingRows) {
  ASSERT_TRUE(
      conn_->execute_batch("INSERT INTO t(id, name, v) VALUES (1, 'a', 1.5), (2, NULL, x'00')"));
  auto statement = conn_->prepare(Query("SELECT id, name, v FROM t ORDER BY id"));
  ASSERT_TRUE(statement);
  std::vector<Value> seen;
  for (;;) {
    auto more = statement->step();
    ASSERT_TRUE(more);
    if (!*more) break;
    for (int i = 0; i < 3; ++i) seen.push_back(statement->value(i));
  }
  const std::vector<Value> expected{std::int64_t{1}, std::string("a"), 1.5,
                                    std::int64_t{2}, Null{},           Blob{0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(statement->column_names(), (std::vector<std::string>{"id", "name", "v"}));
  auto after_end = statement->step();
  ASSERT_TRUE(after_end);
  EXPECT_FALSE(*after_end);
}

TEST(Connection, MissingFileWithoutCreateFlagFailsWithCantOpen) {
  testing::TempDir dir;
  ConnectOptions options;
  options.path = (dir / "absent.db").string();
  auto c = Connection::open(options);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code, 14);
  EXPECT_EQ(c.error().message, "unable to open database file");
}

}  // namespace
}  // namespace zarvo::sql
