// Statements, bound parameters and the query builder on a real SQLCipher file.
#include "sql/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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

TEST_F(ConnectionTest, KeptStatementsRunAgainWithNewValuesAndStayWithinTheCap) {
  ASSERT_TRUE(conn_->execute_batch("INSERT INTO t(id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  const std::string by_id = "SELECT name FROM t WHERE id = ?1";
  for (const auto& [id, name] : {std::pair{1, "a"}, {3, "c"}, {2, "b"}}) {
    auto row = conn_->fetch_one(Query(by_id).bind(std::int64_t{id}));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row->get<std::string>("name"), name);
  }
  // Two statements of one text out at once each read their own rows.
  auto outer = conn_->prepare(Query("SELECT id FROM t ORDER BY id"));
  auto inner = conn_->prepare(Query("SELECT id FROM t ORDER BY id"));
  ASSERT_TRUE(outer && inner);
  ASSERT_TRUE(*outer->step());
  ASSERT_TRUE(*inner->step());
  ASSERT_TRUE(*inner->step());
  EXPECT_EQ(outer->value(0), Value(std::int64_t{1}));
  EXPECT_EQ(inner->value(0), Value(std::int64_t{2}));
  // A statement that failed runs again once its error is past.
  const std::string checked = "SELECT CASE WHEN ?1 THEN abs(-9223372036854775807 - 1) END AS v";
  EXPECT_FALSE(conn_->fetch_one(Query(checked).bind(std::int64_t{1})));
  auto fine = conn_->fetch_one(Query(checked).bind(std::int64_t{0}));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->at(0), Value(Null{}));

  const std::size_t texts = Connection::kStatementCacheCapacity + 50;
  for (std::size_t i = 0; i < texts; ++i) {
    ASSERT_TRUE(conn_->fetch_one(Query("SELECT " + std::to_string(i) + " AS n")));
  }
  EXPECT_EQ(conn_->cached_statements(), Connection::kStatementCacheCapacity);
  auto first = conn_->fetch_one(Query("SELECT 0 AS n"));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->get<std::int64_t>("n"), 0);
}

TEST(Connection, AKeptStatementHoldsNoReadOpen) {
  testing::TempDir dir;
  auto reader = fixtures::open_fixture_connection(dir / "w.db", std::string("k"), true);
  ASSERT_TRUE(reader->execute_batch(
      "PRAGMA journal_mode = WAL; CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES "
      "(1), (2), (3);"));
  auto writer = fixtures::open_fixture_connection(dir / "w.db", std::string("k"), false);
  const Query all("SELECT id FROM t");
  {
    auto statement = reader->prepare(all);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(*statement->step());  // left in the middle of its rows
  }
  ASSERT_TRUE(writer->execute_batch("INSERT INTO t VALUES (4)"));
  // A read still open on the reader would keep the log from being emptied.
  auto checkpoint = writer->fetch_one(Query("PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->at(0), Value(std::int64_t{0}));
  auto rows = reader->fetch_all(all);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 4u);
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

// The engine's memory ceiling for the whole process stops a statement that needs more with its
// own error; the connection answers the next statement once the ceiling allows it.
TEST(ConnectionMemoryCeiling, AStatementPastTheCeilingStopsWithTheMemoryErrorAndTheNextOneRuns) {
  testing::TempDir dir;
  auto conn = Connection::open({.path = (dir / "m.db").string(), .create_if_missing = true});
  ASSERT_TRUE(conn);
  const Query large(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 20000) SELECT length(group_concat(hex(randomblob(500)))) AS n FROM n");
  const sqlite3_int64 before = sqlite3_hard_heap_limit64(-1);
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + 1'000'000);
  const auto stopped = (*conn)->fetch_one(large);
  sqlite3_hard_heap_limit64(before);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, SqlErrorKind::EngineMemoryRefused);
  const auto answered = (*conn)->fetch_one(large);
  ASSERT_TRUE(answered) << answered.error().to_string();
  EXPECT_EQ(*answered->get<std::int64_t>("n"), 20000 * 1000 + 19999);
}

}  // namespace
}  // namespace zarvo::sql
