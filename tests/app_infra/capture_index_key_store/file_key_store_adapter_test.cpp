// The key directory store: key files read untrimmed, written owner-only, named by a safe id.
#include "app_infra/capture_index_key_store/file_key_store_adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app_infra/capture_index_key_store/fake_key_stores.h"
#include "support/temp_dir.h"

namespace zarvo::key_store {
namespace {

using key_store::testing::describe;
using zarvo::testing::read_file;
using zarvo::testing::TempDir;
using zarvo::testing::write_file;

// Each case runs in its own fresh root, so the missing-file case never sees a file left by an
// earlier case. An empty `expected` marks a case that must fail with an Io error rather than
// describe to a text. The first case shows that load keeps the file's bytes untrimmed. A
// whitespace-only file is refused as empty instead of being read as no key.
TEST(FileCaptureIndexKeyStoreAdapter, LoadsTheWholeFileAndRefusesABlankOne) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::string expected;
  };
  const Case cases[] = {
      {"the trailing newline stays part of the key", "k3y\n", "key:k3y\n"},
      {"missing file is no key", std::nullopt, "none"},
      {"blank file", " \n\t",
       "error:capture index encryption error: stored capture index key is "
       "empty"},
      {"file that is not text", "\xFF\xFE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const auto dir = root / "keys/nested";
    // In the missing-file case the directory is never made here, so the check at the end of the
    // loop shows that load_key itself creates the key directory.
    if (c.content) {
      std::filesystem::create_directories(dir);
      write_file(dir / "zarvo-index-1.key", *c.content);
    }
    FileCaptureIndexKeyStoreAdapter store(dir);
    auto loaded = store.load_key("zarvo-index-1");
    if (c.expected.empty()) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind(), AppInfraError::Kind::Io);
    } else {
      EXPECT_EQ(describe(loaded), c.expected);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << "the directory is created on load";
  }
}

// Storing "first" and then "abc" must leave exactly "abc". A leftover tail such as "abct" would
// show the second write did not replace the file.
TEST(FileCaptureIndexKeyStoreAdapter, StoresTheExactKeyReadableByItsOwnerOnly) {
  TempDir root;
  const auto dir = root / "keys";
  FileCaptureIndexKeyStoreAdapter store(dir);
  ASSERT_TRUE(store.store_key("zarvo-index-1", "first"));
  ASSERT_TRUE(store.store_key("zarvo-index-1", "abc"));
  EXPECT_EQ(read_file(dir / "zarvo-index-1.key"), "abc");
  struct stat status;
  ASSERT_EQ(::stat((dir / "zarvo-index-1.key").c_str(), &status), 0);
  // Masking with 0777 drops the file-type bits and keeps only the permission bits, which must be
  // read and write for the owner and nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A plain file sits where a directory of the key path must go, so creating root/file/keys fails.
// Load and store must both report the same message, with the path and the OS error text.
TEST(FileCaptureIndexKeyStoreAdapter, KeyDirectoryThatCannotBeMadeIsNamedInTheMessage) {
  TempDir root;
  write_file(root / "file", "a file where a folder of the path should be");
  const auto dir = root / "file" / "keys";
  FileCaptureIndexKeyStoreAdapter store(dir);
  const std::string expected =
      "failed to access app infrastructure files: cannot create the key directory " + dir.string() +
      ": Not a directory (os error 20)";
  auto loaded = store.load_key("zarvo-index-1");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), expected);
  auto stored = store.store_key("zarvo-index-1", "k");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), expected);
}

TEST(FileCaptureIndexKeyStoreAdapter, AccountThatIsNotAPlainFileNameNeverBecomesAPath) {
  TempDir root;
  write_file(root / "outside.key", "stolen");
  FileCaptureIndexKeyStoreAdapter store(root / "keys");
  // Used as a path, "../outside" would resolve to root/outside.key. Each account here, including
  // the empty one, must be refused as an encryption error before any file is touched. That is why
  // outside.key still reads "stolen" afterwards.
  for (const char* account : {"../outside", "..", "a/b", ""}) {
    SCOPED_TRACE(account);
    auto loaded = store.load_key(account);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), AppInfraError::Kind::CaptureIndexEncryption);
    EXPECT_FALSE(store.store_key(account, "k"));
  }
  EXPECT_EQ(read_file(root / "outside.key"), "stolen");
}

}  // namespace
}  // namespace zarvo::key_store
