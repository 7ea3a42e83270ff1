// Recognising an unencrypted database by its header, and removing it with its companion files.
#include "app_infra/capture_index_key_store/plaintext_database.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/connection.h"
#include "support/temp_dir.h"

namespace zarvo::key_store {
namespace {

using zarvo::testing::TempDir;
using zarvo::testing::write_file;

// The sixteen bytes that mark an unencrypted database, including the final NUL.
const std::string kHeader("SQLite format 3\0", 16);

// Only the full sixteen-byte header counts, so fifteen bytes, a wrong last byte or an empty file
// answer false. A short file is an answer, not an error.
TEST(PlaintextDatabase, OnlyTheFullSixteenByteHeaderCountsAsPlaintext) {
  struct Case {
    const char* name;
    std::string content;
    bool plaintext;
  };
  const Case cases[] = {
      {"exact header", kHeader, true},
      {"header and pages", kHeader + std::string(4080, '\x01'), true},
      {"fifteen bytes", kHeader.substr(0, 15), false},
      {"header without its NUL", "SQLite format 3X", false},
      {"empty file", "", false},
      {"cipher text", std::string(4096, '\x9c'), false},
  };
  TempDir root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root / "db", c.content);
    auto plaintext = is_plaintext_sqlite_database(root / "db");
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(*plaintext, c.plaintext);
  }
}

// The block closes the connection before the header is checked on a file the engine itself
// created.
TEST(PlaintextDatabase, RecognisesADatabaseTheEngineWroteAndFailsOnAMissingFile) {
  TempDir root;
  {
    sql::ConnectOptions options;
    options.path = (root / "real.sqlite3").string();
    options.create_if_missing = true;
    auto connection = sql::Connection::open(options);
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute_batch("CREATE TABLE t(x)"));
  }
  EXPECT_EQ(is_plaintext_sqlite_database(root / "real.sqlite3").value(), true);
  // A missing file is an Io error, not a false answer.
  auto missing = is_plaintext_sqlite_database(root / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppInfraError::Kind::Io);
}

// -wal never exists here and is skipped, while the database and -shm are removed.
TEST(PlaintextDatabase, RemovalSkipsMissingFilesAndStopsAtTheFirstOtherFailure) {
  TempDir root;
  const auto db = root / "app.sqlite3";
  write_file(db, kHeader);
  write_file(root / "app.sqlite3-shm", "s");
  ASSERT_TRUE(remove_database_files(db));
  for (const char* name : {"app.sqlite3", "app.sqlite3-wal", "app.sqlite3-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(root / name)) << name;
  }

  write_file(db, kHeader);
  // A directory named -wal cannot be removed as a file. The database is already gone and -shm is
  // left, which shows the order database, -wal, -shm and that removal stops at the first failure.
  std::filesystem::create_directory(root / "app.sqlite3-wal");
  write_file(root / "app.sqlite3-shm", "s");
  auto removed = remove_database_files(db);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), AppInfraError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_TRUE(std::filesystem::exists(root / "app.sqlite3-shm")) << "deletion stopped at -wal";
}

}  // namespace
}  // namespace zarvo::key_store
