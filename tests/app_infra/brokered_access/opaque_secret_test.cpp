// The signing secret file: created once, replaced only when short or a link, never when
// unreadable, never written through a link, and the same for every process that races to create
// it.
#include "app_infra/brokered_access/opaque_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/child_processes.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Returns a random source that sets every requested byte to `value`. When `calls` is given, it
// also counts each draw, so a test can tell from the count whether a new secret was generated and
// from the bytes which draw produced it.
key_store::RandomBytes filling(std::uint8_t value, int* calls = nullptr) {
  return [value, calls](std::span<std::uint8_t> out) {
    if (calls) ++*calls;
    for (auto& byte : out) byte = value;
  };
}

// Copies the secret's bytes into a string so they can be compared with file contents and with the
// literal cases.
std::string text_of(const OpaqueSecret& secret) { return {secret.begin(), secret.end()}; }

TEST(OpaqueSecret, ExistingFileOfAtLeast32BytesIsUsedWholeAndNeverRewritten) {
  struct Case {
    std::string name;
    std::string stored;  // nothing stored when empty and `missing`
    bool missing;
    std::string expected;  // the secret returned and left in the file
    int draws;
  };
  // The 32-byte boundary: 31 stored bytes are replaced by one fresh draw of 32 sevens, while 32 or
  // 64 stored bytes are returned whole with no draw. A missing or empty file is drawn just like a
  // short one.
  const Case cases[] = {
      {"missing file is created", "", true, std::string(32, '\x07'), 1},
      {"empty file is replaced", "", false, std::string(32, '\x07'), 1},
      {"31 bytes are replaced", std::string(31, 'a'), false, std::string(32, '\x07'), 1},
      {"32 bytes are kept", std::string(32, 'b'), false, std::string(32, 'b'), 0},
      {"64 bytes are used whole", std::string(64, 'c'), false, std::string(64, 'c'), 0},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path config = dir / "config";
    // Only the missing case leaves even the config directory uncreated, so the loader has to
    // create it itself.
    if (!c.missing) {
      fs::create_directories(config);
      testing::write_file(config / "broker-opaque-secret.bin", c.stored);
    }
    int draws = 0;
    auto secret = load_or_create_opaque_secret(config, filling(7, &draws));
    ASSERT_TRUE(secret) << c.name << ": " << secret.error().message();
    EXPECT_EQ(text_of(*secret), c.expected) << c.name;
    EXPECT_EQ(draws, c.draws) << c.name;
    EXPECT_EQ(testing::read_file(config / "broker-opaque-secret.bin"), c.expected) << c.name;
    // A second load finds the complete secret and draws nothing.
    auto again = load_or_create_opaque_secret(config, filling(9, &draws));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *secret) << c.name;
    EXPECT_EQ(draws, c.draws) << c.name;
  }
}

// The created secret ends up with permission bits 0600, and the same load leaves the grants lock
// file beside it.
TEST(OpaqueSecret, CreatedSecretIsOwnerOnlyAndTheGrantsLockExists) {
  testing::TempDir dir;
  ASSERT_TRUE(load_or_create_opaque_secret(dir.path(), filling(1)));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "broker-opaque-secret.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(dir / "broker-grants.lock"));
}

TEST(OpaqueSecret, UnreadableSecretIsAnErrorAndIsNotReplaced) {
  testing::TempDir dir;
  // The directory exists but cannot be read as a file. The load must report an Io error without
  // drawing, and must leave the directory in place instead of replacing it.
  fs::create_directories(dir / "broker-opaque-secret.bin");  // exists, but read fails
  int draws = 0;
  auto secret = load_or_create_opaque_secret(dir.path(), filling(1, &draws));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(draws, 0);
  EXPECT_TRUE(fs::is_directory(dir / "broker-opaque-secret.bin"));
}

TEST(OpaqueSecret, ALinkAtItsPathIsReplacedByASecretOfItsOwnAndItsTargetIsUntouched) {
  struct Case {
    std::string name;
    std::optional<std::string> target_content;  // nothing: the link's target does not exist
    bool to_dev_zero;
  };
  const Case cases[] = {
      {"a world-readable file long enough to be a secret", std::string(64, 'w'), false},
      {"an empty file that a write through the link would fill", std::string(), false},
      {"a missing file that a write through the link would create", std::nullopt, false},
      {"an endless device", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path config = dir / "config";
    fs::create_directories(config);
    // /dev/zero stands for a link target that reads forever; the load must still end with a fresh
    // 32-byte secret.
    const fs::path target = c.to_dev_zero ? fs::path("/dev/zero") : dir / "target";
    if (c.target_content) {
      testing::write_file(target, *c.target_content);
      ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    }
    const fs::path path = config / "broker-opaque-secret.bin";
    // The link sits where the secret belongs; every case expects it to become a regular file
    // holding 32 sevens.
    fs::create_symlink(target, path);

    auto secret = load_or_create_opaque_secret(config, filling(7));
    ASSERT_TRUE(secret) << secret.error().message();
    EXPECT_EQ(text_of(*secret), std::string(32, '\x07'));
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
    EXPECT_EQ(testing::read_file(path), std::string(32, '\x07'));
    // For the device only the new secret is checked; the target checks below cover files the test
    // created.
    if (c.to_dev_zero) continue;
    // An existing target keeps its bytes and its 0644 mode, so neither the new content nor a mode
    // change went through the link.
    if (c.target_content) {
      EXPECT_EQ(testing::read_file(target), *c.target_content);
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
    } else {
      // A target that did not exist still does not exist, so the write did not create it through
      // the link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
  }
}

TEST(OpaqueSecret, SixteenProcessesCreatingItAtOnceEndWithOneSecret) {
  testing::TempDir dir;
  const fs::path config = dir / "config";
  // Each child draws from the system source, so different secrets would show a lost race.
  const int failed = testing::run_together(16, [&](int index) {
    // Each child loads with the default random source and counts as failed if the load errors or
    // the secret is not 32 bytes.
    auto secret = load_or_create_opaque_secret(config);
    if (!secret || secret->size() != 32) return false;
    // Each child records the secret it got in its own seen-<index> file, which the parent reads
    // once all children are done.
    testing::write_file(dir / ("seen-" + std::to_string(index)), text_of(*secret));
    return true;
  });
  ASSERT_EQ(failed, 0);
  // The stored file must hold one 32-byte secret, and every child must have seen exactly that
  // secret.
  const std::string stored = testing::read_file(config / "broker-opaque-secret.bin");
  ASSERT_EQ(stored.size(), 32u);
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(testing::read_file(dir / ("seen-" + std::to_string(index))), stored) << index;
  }
}

}  // namespace
}  // namespace zarvo
