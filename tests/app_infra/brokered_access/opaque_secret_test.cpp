// The signing secret file: created once, replaced only when short, never when unreadable, and the
// same for every process that races to create it.
#include "app_infra/brokered_access/opaque_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_infra/brokered_access/child_processes.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

key_store::RandomBytes filling(std::uint8_t value, int* calls = nullptr) {
  return [value, calls](std::span<std::uint8_t> out) {
    if (calls) ++*calls;
    for (auto& byte : out) byte = value;
  };
}

std::string text_of(const OpaqueSecret& secret) { return {secret.begin(), secret.end()}; }

TEST(OpaqueSecret, ExistingFileOfAtLeast32BytesIsUsedWholeAndNeverRewritten) {
  struct Case {
    std::string name;
    std::string stored;  // nothing stored when empty and `missing`
    bool missing;
    std::string expected;  // the secret returned and left in the file
    int draws;
  };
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
  fs::create_directories(dir / "broker-opaque-secret.bin");  // exists, but read fails
  int draws = 0;
  auto secret = load_or_create_opaque_secret(dir.path(), filling(1, &draws));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(draws, 0);
  EXPECT_TRUE(fs::is_directory(dir / "broker-opaque-secret.bin"));
}

TEST(OpaqueSecret, SixteenProcessesCreatingItAtOnceEndWithOneSecret) {
  testing::TempDir dir;
  const fs::path config = dir / "config";
  // Each child draws from the system source, so different secrets would show a lost race.
  const int failed = testing::run_together(16, [&](int index) {
    auto secret = load_or_create_opaque_secret(config);
    if (!secret || secret->size() != 32) return false;
    testing::write_file(dir / ("seen-" + std::to_string(index)), text_of(*secret));
    return true;
  });
  ASSERT_EQ(failed, 0);
  const std::string stored = testing::read_file(config / "broker-opaque-secret.bin");
  ASSERT_EQ(stored.size(), 32u);
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(testing::read_file(dir / ("seen-" + std::to_string(index))), stored) << index;
  }
}

}  // namespace
}  // namespace zarvo
