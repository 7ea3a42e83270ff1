// The open road of the capture index for a brokered reader, on real SQLCipher files.
#include "app_infra/db/database.h"

#include <gtest/gtest.h>

#include "app_infra/db/connect_pool.h"
#include "capture_runtime/logging.h"
#include "fixtures/capture_index_fixture.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run_async;

// Each test gets its own temporary directory, with the save directory and the key directory beside
// each other inside it.
class DatabaseTest : public ::testing::Test {
 protected:
  // Key lookup is directed at the temporary key directory. The 30 s acquire timeout is the
  // default; tests that expect a pool timeout pass 300 ms so that they fail quickly.
  BrokeredReaderSettings settings(std::chrono::milliseconds acquire = 30s) const {
    BrokeredReaderSettings s;
    s.key_environment.key_dir = key_dir();
    s.acquire_timeout = acquire;
    return s;
  }
  fs::path save_dir() const { return dir_ / "save"; }
  fs::path key_dir() const { return dir_ / "keys"; }
  // run_async drives the initialization coroutine to completion before returning its result.
  AppResult<Database> open(BrokeredReaderSettings s) const {
    return run_async(Database::initialize_brokered_reader(save_dir(), std::move(s)));
  }
  testing::TempDir dir_;
};

// A write on every connection of both pools is refused.
asio::awaitable<void> expect_writes_refused(const Database& db) {
  // Both pools are checked because each is opened query only. A single writable connection in
  // either pool would let this insert through.
  for (const sql::Pool* pool : {&db.primary_pool, &db.read_pool}) {
    auto write = co_await pool->execute(sql::Query("INSERT INTO frames(id) VALUES (1)"));
    EXPECT_FALSE(write);
    if (!write) {
      EXPECT_EQ(write.error().code, 8);  // SQLITE_READONLY
    }
  }
}

// The fixture is closed before opening, so that only the pools under test hold the file. The
// primary pool has one connection with a 10 s busy timeout, and the read pool has four with 5 s.
TEST_F(DatabaseTest, OpensBothPoolsQueryOnlyOnAnEncryptedIndex) {
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
  fixture.close();
  auto db = open(settings());
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(db->db_path, save_dir() / "db" / "app.sqlite3");
  EXPECT_EQ(db->save_dir, save_dir());
  EXPECT_EQ(db->primary_pool.options().max_connections, 1u);
  EXPECT_EQ(db->read_pool.options().max_connections, 4u);
  EXPECT_EQ(db->primary_pool.options().connect.busy_timeout, 10s);
  EXPECT_EQ(db->read_pool.options().connect.busy_timeout, 5s);
  run_async(expect_writes_refused(*db));
}

// Resetting the key makes the fixture write an unencrypted index. No capture-index.json identity
// file is then written, and the open still succeeds and stays query only.
TEST_F(DatabaseTest, PlaintextIndexWithoutIdentityOpensWithoutKeyStillQueryOnly) {
  fixtures::CaptureIndexOptions options;
  options.key.reset();
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir(), options);
  fixture.close();
  auto db = open(settings());
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_FALSE(fs::exists(save_dir() / "db" / "capture-index.json"));
  run_async(expect_writes_refused(*db));
}

// The key file is replaced with 64 'b' characters, which differ from the fixture's derived key.
// Connections never become readable, so acquiring times out after 300 ms. The SQLCipher "file is
// not a database" text rides along in the timeout message.
TEST_F(DatabaseTest, WrongKeyTimesOutNamingTheCause) {
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir(),
                                                       {.key = fixtures::kDerivedKeyPassphrase});
  fixture.close();
  testing::write_file(key_dir() / (fixture.index_id() + ".key"), std::string(64, 'b'));
  auto db = open(settings(300ms));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), AppInfraError::Kind::Sql);
  EXPECT_EQ(db.error().sql_error()->kind, sql::SqlErrorKind::PoolTimedOut);
  EXPECT_NE(db.error().message().find("file is not a database"), std::string::npos)
      << db.error().message();
}

// With no fixture, the identity file and exactly one key file are created before the database open
// fails with SQLite code 14 (SQLITE_CANTOPEN). app.sqlite3 is not created as a side effect.
TEST_F(DatabaseTest, MissingDatabaseFailsWithCantOpenAfterIdentityAndKeyAreWritten) {
  auto db = open(settings());
  ASSERT_FALSE(db);
  ASSERT_NE(db.error().sql_error(), nullptr) << db.error().message();
  EXPECT_EQ(db.error().sql_error()->code, 14);
  EXPECT_TRUE(fs::exists(save_dir() / "db" / "capture-index.json"));
  ASSERT_TRUE(fs::exists(key_dir()));
  EXPECT_EQ(std::distance(fs::directory_iterator(key_dir()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(save_dir() / "db" / "app.sqlite3"));
}

// There are three cases: no WAL file, an empty one, and a one-byte one. Only the non-empty log
// produces the debug line, and it produces exactly one.
TEST_F(DatabaseTest, NonEmptyWriteAheadLogWritesExactlyOneDebugLine) {
  std::vector<std::string> lines;
  logging::set_sink([&](const logging::Record& r) { lines.emplace_back(r.message); });
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
  fixture.close();
  const fs::path wal = save_dir() / "db" / "app.sqlite3-wal";
  struct Case {
    std::optional<std::string> wal_content;
    std::size_t lines;
  };
  for (const auto& c : {Case{std::nullopt, 0}, Case{std::string(), 0}, Case{std::string("x"), 1}}) {
    lines.clear();
    // The file is removed before each case, so one case's log cannot leak into the next.
    fs::remove(wal);
    if (c.wal_content) testing::write_file(wal, *c.wal_content);
    auto db = open(settings());
    EXPECT_TRUE(db) << db.error().message();
    EXPECT_EQ(lines.size(), c.lines);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0], kNonEmptyWalDebugLine);
    }
  }
  // The sink lambda holds lines by reference, so it is cleared before lines goes out of scope.
  logging::set_sink({});
}

// A five-byte key with a NUL inside is refused as an encryption error, not passed on to SQLite as
// a SQL failure.
TEST_F(DatabaseTest, KeyWithNulIsRefusedBeforeItReachesThePragma) {
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
  fixture.close();
  testing::write_file(key_dir() / (fixture.index_id() + ".key"), std::string("ab\0cd", 5));
  auto db = open(settings());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), AppInfraError::Kind::CaptureIndexEncryption);
}

// The two pools open together; whichever fails, the primary pool's failure is the one reported,
// and a failure of the read pool alone is reported as well.
TEST_F(DatabaseTest, PoolsOpenedTogetherReportThePrimaryFailureFirst) {
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
  fixture.close();
  // Both pools verify readability and run query only. Setting exists to false points the pool at
  // absent.sqlite3 in the same directory.
  auto options = [&](bool exists, std::optional<std::string> key) {
    db::DatabasePoolOptions o;
    o.path = exists ? fixture.db_path() : save_dir() / "db" / "absent.sqlite3";
    o.key = std::move(key);
    o.acquire_timeout = 300ms;
    o.verify_readable = true;
    o.query_only = true;
    return o;
  };
  const auto good = [&] { return options(true, fixture.key()); };
  const auto missing = [&] { return options(false, fixture.key()); };
  // A raw SQLCipher key literal of 64 'b' hex digits, which cannot decrypt the fixture.
  const auto wrong_key = [&] { return options(true, "x'" + std::string(64, 'b') + "'"); };
  struct Case {
    const char* label;
    db::DatabasePoolOptions primary, read;
    std::optional<sql::SqlErrorKind> kind;  // none: success
    std::optional<int> code;
  };
  // In the second case the read pool would time out, yet the primary pool's code 14 is reported.
  // In the third case the read pool's code 14 loses to the primary pool's timeout. The last case
  // shows that a read-pool failure is not swallowed when the primary pool opens.
  const Case cases[] = {
      {"both open", good(), good(), std::nullopt, std::nullopt},
      {"primary missing, read with a wrong key", missing(), wrong_key(), std::nullopt, 14},
      {"primary with a wrong key, read missing", wrong_key(), missing(),
       sql::SqlErrorKind::PoolTimedOut, std::nullopt},
      {"read missing alone", good(), missing(), std::nullopt, 14},
  };
  for (const Case& c : cases) {
    auto pools = run_async(db::connect_pools_together(c.primary, c.read));
    // A case with neither a kind nor a code expects success, and then checks that the primary pool
    // uses the fixture's path.
    if (!c.kind && !c.code) {
      ASSERT_TRUE(pools) << c.label << ": " << pools.error().message();
      EXPECT_EQ(pools->primary.options().connect.path, fixture.db_path().string());
      continue;
    }
    ASSERT_FALSE(pools) << c.label;
    const AppInfraError error = pools.error();
    const auto* sql_error = error.sql_error();
    ASSERT_NE(sql_error, nullptr) << c.label << ": " << error.message();
    if (c.kind) EXPECT_EQ(sql_error->kind, *c.kind) << c.label;
    if (c.code) EXPECT_EQ(sql_error->code, *c.code) << c.label << ": " << error.message();
  }
}

}  // namespace
}  // namespace zarvo
