// Key resolution over the states of a save directory: identity file, plaintext or encrypted
// database, key directory or keychain stores.
#include "app_infra/capture_index_key_store/key_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "app_infra/capture_index_key_store/fake_key_stores.h"
#include "app_infra/capture_index_key_store/identity_file.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo::key_store {
namespace {

using zarvo::testing::read_file;
using zarvo::testing::TempDir;
using zarvo::testing::write_executable_script;
using zarvo::testing::write_file;

// The id inside kIdentity, used to name key files before resolution has read the identity.
const std::string kId = "zarvo-index-00112233445566778899aabbccddeeff";
const std::string kIdentity =
    "{\n  \"indexId\": \"" + kId +
    "\",\n  \"encryptionSchemaVersion\": 1,\n  \"appId\": \"app.zarvo\"\n}";
// The header is sixteen bytes including its trailing NUL; passing the length keeps that NUL in the
// string.
const std::string kHeader("SQLite format 3\0", 16);

// The header padded with zero bytes to `size` bytes in total. `size` must be at least 16, or `size
// - 16` wraps around.
std::string plaintext(std::size_t size) { return kHeader + std::string(size - 16, '\0'); }
// The 0x5a filler never matches the header, so the file counts as not plaintext.
std::string encrypted(std::size_t size) { return std::string(size, '\x5a'); }

// A freshly generated key is exactly 64 lowercase hex characters.
bool is_fresh_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A save directory below a fresh root, with the paths resolution looks at.
struct SaveDir {
  // Every SaveDir has its own root. The key directory lies beside the save directory, not inside
  // it.
  TempDir root;
  std::filesystem::path save = root / "save";
  std::filesystem::path db_dir = save / "db";
  std::filesystem::path db = db_dir / "app.sqlite3";
  std::filesystem::path identity = db_dir / "capture-index.json";
  std::filesystem::path keys = root / "keys";

  // Only db_dir is created, so the keys directory exists afterwards only if resolution made it.
  SaveDir() { std::filesystem::create_directories(db_dir); }
  // A nullopt content leaves the file absent. An empty string still writes an empty file, which is
  // how the cases model an empty -wal.
  void put(const std::filesystem::path& path, const std::optional<std::string>& content) {
    if (content) write_file(path, *content);
  }
  // The suffix is appended to the full database name, for example app.sqlite3-wal.
  std::filesystem::path sidecar(const char* suffix) const { return db.string() + suffix; }
};

// System random bytes are used, so the fresh-key cases can check only the key's shape and where it
// was stored.
KeyResolutionEnvironment environment_with(std::optional<std::filesystem::path> key_dir,
                                          std::shared_ptr<platform::GroupKeychain> keychain,
                                          std::filesystem::path tool) {
  return KeyResolutionEnvironment{std::move(key_dir), std::move(keychain), std::move(tool),
                                  system_random_bytes()};
}

// Each row seeds the database, -wal, -shm, identity and key file, then checks the outcome and
// whether the seeded database files survive. db_files_remain is checked only for files the row
// seeded.
TEST(KeyResolution, KeyDirectoryMatrixOfDatabaseAndIdentityStates) {
  enum class Outcome { FreshKey, StoredKey, NoKey, Error };
  struct Case {
    const char* name;
    std::optional<std::string> db;
    std::optional<std::string> wal;
    std::optional<std::string> shm;
    std::optional<std::string> identity;
    std::optional<std::string> key_file;
    Outcome outcome;
    std::string error;
    bool db_files_remain;
  };
  const std::string refusal =
      "capture index encryption error: plaintext capture index database exists for an encrypted "
      "identity";
  const std::string wal_refusal =
      "capture index encryption error: plaintext capture index database exists for an encrypted "
      "identity and its write-ahead log still holds data";
  const std::string no_identity =
      "capture index encryption error: capture index database exists but capture-index.json is "
      "missing";
  // The size rule is pinned here. A 4096-byte plaintext database claimed by an identity is deleted
  // with an empty -wal, and a fresh key is made. At 4097 bytes it is refused. A non-empty -wal is
  // refused with its own message even at 4096. A 15-byte header prefix counts as encrypted.
  const Case cases[] = {
      {"nothing yet: identity and a fresh key are created",
       {},
       {},
       {},
       {},
       {},
       Outcome::FreshKey,
       "",
       false},
      {"encrypted database with its key file",
       encrypted(8192),
       {},
       {},
       kIdentity,
       "k3y\n",
       Outcome::StoredKey,
       "",
       true},
      {"no database but a key file: that key",
       {},
       {},
       {},
       kIdentity,
       "k3y",
       Outcome::StoredKey,
       "",
       false},
      {"plaintext without identity opens unencrypted and writes nothing",
       plaintext(8192),
       {},
       {},
       {},
       {},
       Outcome::NoKey,
       "",
       true},
      {"small plaintext claimed by an identity is deleted with -wal and -shm",
       plaintext(4096),
       "",
       "shm",
       kIdentity,
       {},
       Outcome::FreshKey,
       "",
       false},
      {"plaintext one byte over the limit is refused",
       plaintext(4097),
       {},
       {},
       kIdentity,
       {},
       Outcome::Error,
       refusal,
       true},
      {"small plaintext with a non-empty -wal may hold commits: refused for that reason",
       plaintext(4096),
       "frames",
       "shm",
       kIdentity,
       {},
       Outcome::Error,
       wal_refusal,
       true},
      {"encrypted database without identity",
       encrypted(4096),
       {},
       {},
       {},
       {},
       Outcome::Error,
       no_identity,
       true},
      {"file shorter than a header counts as encrypted",
       kHeader.substr(0, 15),
       {},
       {},
       {},
       {},
       Outcome::Error,
       no_identity,
       true},
      {"encrypted database whose key file is missing",
       encrypted(4096),
       {},
       {},
       kIdentity,
       {},
       Outcome::Error,
       "capture index encryption error: capture index key for " + kId + " is missing",
       true},
      {"blank key file",
       encrypted(4096),
       {},
       {},
       kIdentity,
       " \n",
       Outcome::Error,
       "capture index encryption error: stored capture index key is empty",
       true},
      {"identity without appId",
       {},
       {},
       {},
       "{\"indexId\":\"x\",\"encryptionSchemaVersion\":1}",
       {},
       Outcome::Error,
       "json error: missing field `appId`",
       false},
      {"identity whose id leaves the key directory",
       {},
       {},
       {},
       "{\"indexId\":\"../escape\",\"encryptionSchemaVersion\":1,\"appId\":\"app.zarvo\"}",
       {},
       Outcome::Error,
       "capture index encryption error: indexId of capture-index.json is not a plain file name",
       false},
  };
  // Each row gets a new SaveDir, so no file carries over between rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveDir dir;
    dir.put(dir.db, c.db);
    dir.put(dir.sidecar("-wal"), c.wal);
    dir.put(dir.sidecar("-shm"), c.shm);
    dir.put(dir.identity, c.identity);
    if (c.key_file) {
      std::filesystem::create_directories(dir.keys);
      dir.put(dir.keys / (kId + ".key"), c.key_file);
    }
    // Any keychain use would show up as an error of this missing tool.
    auto resolved = resolve_capture_index_database_key_for_current_process(
        dir.save, dir.db, CaptureIndexKeyRole::Reader,
        environment_with(dir.keys, platform::system_group_keychain(), dir.root / "no-tool"));

    // An error must match its whole message. A success from the key directory never carries an
    // after-open step.
    if (c.outcome == Outcome::Error) {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message(), c.error);
    } else {
      ASSERT_TRUE(resolved) << resolved.error().message();
      EXPECT_FALSE(resolved->has_after_open());
    }
    // A plaintext database without an identity is opened unencrypted, and neither the identity
    // file nor the key directory may be created.
    if (c.outcome == Outcome::NoKey) {
      EXPECT_FALSE(resolved->key());
      EXPECT_FALSE(std::filesystem::exists(dir.identity)) << "no identity is created";
      EXPECT_FALSE(std::filesystem::exists(dir.keys));
    }
    if (c.outcome == Outcome::StoredKey) {
      // The stored key comes back byte for byte, so "k3y\n" keeps its newline.
      EXPECT_EQ(resolved->key()->passphrase(), *c.key_file);
    }
    // The identity's id is random, so it is read back from the file to find the key file. That
    // file must hold the key with no newline, with owner-only permission bits.
    if (c.outcome == Outcome::FreshKey) {
      const std::string key = resolved->key()->passphrase();
      EXPECT_TRUE(is_fresh_key(key)) << key;
      const std::string id = parse_identity(read_file(dir.identity)).value().index_id;
      const auto key_path = dir.keys / (id + ".key");
      EXPECT_EQ(read_file(key_path), key) << "stored without a newline";
      struct stat status;
      ASSERT_EQ(::stat(key_path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    // For each seeded file, its existence afterwards must match db_files_remain. In the deletion
    // row, the database, -wal and -shm are all gone.
    for (const auto& [path, content] :
         {std::pair{dir.db, c.db}, {dir.sidecar("-wal"), c.wal}, {dir.sidecar("-shm"), c.shm}}) {
      if (content) {
        EXPECT_EQ(std::filesystem::exists(path), c.db_files_remain) << path;
      }
    }
    // After a refusal in a row without a seeded key file, a keys directory that was created must
    // still be empty.
    if (c.outcome == Outcome::Error && !c.key_file && std::filesystem::exists(dir.keys)) {
      EXPECT_TRUE(std::filesystem::is_empty(dir.keys)) << "no key is stored after a refusal";
    }
    // With the key directory at root/keys, the id "../escape" would have named root/escape.key, so
    // that file must never appear.
    EXPECT_FALSE(std::filesystem::exists(dir.root / "escape.key"));
  }
}

// The security tool used when no key directory is set: it records its argv and stdin, finds no
// older item, and accepts every store.
std::filesystem::path fake_security_tool(const std::filesystem::path& dir,
                                         const std::string& find_answer = "exit 44\n") {
  // The script appends all its arguments as one line to `argv`. With -i first, it copies stdin to
  // `stdin`. For find-generic-password it runs find_answer; unless that answer exits, the script
  // falls through to exit 0.
  return write_executable_script(dir / "security",
                                 "printf '%s\\n' \"$*\" >> '" + (dir / "argv").string() +
                                     "'\ncase \"$1\" in\n  -i) cat > '" + (dir / "stdin").string() +
                                     "' ;;\n  find-generic-password) " + find_answer +
                                     " ;;\nesac\nexit 0\n");
}

// With no key directory, the tool is first asked for an older item; the default answer exits with
// 44. The new key then goes as an add command with -U on the tool's stdin after a bare -i, so it
// never appears in argv.
TEST(KeyResolution, ReaderWithoutKeyDirectoryStoresANewKeyThroughTheToolsStdin) {
  SaveDir dir;
  const auto tool = fake_security_tool(dir.root.path());
  auto resolved = resolve_capture_index_database_key_for_current_process(
      dir.save, dir.db, CaptureIndexKeyRole::Reader,
      environment_with(std::nullopt, platform::system_group_keychain(), tool));
  ASSERT_TRUE(resolved) << resolved.error().message();
  const std::string key = resolved->key()->passphrase();
  EXPECT_TRUE(is_fresh_key(key));
  const std::string id = parse_identity(read_file(dir.identity)).value().index_id;
  EXPECT_EQ(read_file(dir.root / "argv"),
            "find-generic-password -s app.zarvo.capture-index -a " + id + " -w\n-i\n");
  EXPECT_EQ(read_file(dir.root / "stdin"),
            "add-generic-password -U -s \"app.zarvo.capture-index\" -a \"" + id + "\" -w \"" + key +
                "\"\n");
  EXPECT_FALSE(resolved->has_after_open());
}

// The id ".." is refused before any store is used. The fake keychain records no call, and the tool
// never writes its argv file.
TEST(KeyResolution, IdThatIsNotAFileNameNeverReachesTheKeychainOrTheTool) {
  SaveDir dir;
  dir.put(dir.identity,
          "{\"indexId\":\"..\",\"encryptionSchemaVersion\":1,\"appId\":\"app.zarvo\"}");
  const auto tool = fake_security_tool(dir.root.path());
  auto keychain = std::make_shared<testing::FakeGroupKeychain>();
  auto resolved = resolve_capture_index_database_key_for_current_process(
      dir.save, dir.db, CaptureIndexKeyRole::Reader,
      environment_with(std::nullopt, keychain, tool));
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().kind(), AppInfraError::Kind::CaptureIndexEncryption);
  EXPECT_TRUE(keychain->calls.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.root / "argv"));
}

// The database is encrypted and the tool finds no older item, so no key exists anywhere. The error
// must name the key-directory setting, and no stdin file shows that nothing was stored.
TEST(KeyResolution, ReaderOnAnUnentitledBuildWithoutAnyKeyNamesTheKeyDirectoryWayOut) {
  SaveDir dir;
  dir.put(dir.db, encrypted(4096));
  dir.put(dir.identity, kIdentity);
  const auto tool = fake_security_tool(dir.root.path());
  auto resolved = resolve_capture_index_database_key_for_current_process(
      dir.save, dir.db, CaptureIndexKeyRole::Reader,
      environment_with(std::nullopt, platform::system_group_keychain(), tool));
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message(),
            "capture index encryption error: this build cannot access Zarvo's keychain group — "
            "set ZARVO_CAPTURE_INDEX_KEY_DIR or use a signed build");
  EXPECT_FALSE(std::filesystem::exists(dir.root / "stdin")) << "no key is stored";
}

// In the Owner role the tool's "oldkey\n" comes back trimmed and is copied into the group keychain
// under kId. Until the after-open step runs, argv holds only the find.
TEST(KeyResolution, OwnerMigratesTheOlderKeyAndDeletesTheOldItemOnlyAfterOpen) {
  SaveDir dir;
  dir.put(dir.db, encrypted(4096));
  dir.put(dir.identity, kIdentity);
  const auto tool = fake_security_tool(dir.root.path(), "printf 'oldkey\\n'");
  auto keychain = std::make_shared<testing::FakeGroupKeychain>();
  auto resolved = resolve_capture_index_database_key_for_current_process(
      dir.save, dir.db, CaptureIndexKeyRole::Owner, environment_with(std::nullopt, keychain, tool));
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(resolved->key()->passphrase(), "oldkey");
  EXPECT_EQ(keychain->items[kId], "oldkey");
  const std::string find = "find-generic-password -s app.zarvo.capture-index -a " + kId + " -w\n";
  EXPECT_EQ(read_file(dir.root / "argv"), find);
  ASSERT_TRUE(resolved->has_after_open());
  // Running the taken step appends the delete of the older item to argv, after the find.
  resolved->take_after_open()();
  EXPECT_EQ(read_file(dir.root / "argv"),
            find + "delete-generic-password -s app.zarvo.capture-index -a " + kId + "\n");
}

}  // namespace
}  // namespace zarvo::key_store
