// Owner-only and atomic writes: the mode, leftovers of a crashed writer, links planted at the
// ".tmp" sibling's name, and a writer killed between writing the sibling and the rename.
#include "app_infra/brokered_access/owner_only_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "app_infra/brokered_access/child_processes.h"
#include "app_infra/brokered_access/grant_store.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::TempDir;

// Overwriting a longer file with a shorter text must leave only the new bytes, and the write
// narrows mode 0644 to 0600.
TEST(OwnerOnlyFile, AnExistingFileWithAWiderModeBecomesOwnerOnly) {
  TempDir dir;
  const fs::path path = dir / "broker-opaque-secret.bin";
  testing::write_file(path, "old content that is longer");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(write_owner_only(path, "new"));
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(OwnerOnlyFile, LeftoverTemporaryFromACrashNeitherBlocksNorRedirectsTheNextWrite) {
  struct Case {
    const char* what;
    bool as_link;  // the leftover is a symbolic link to an unrelated file
  };
  // Two leftovers of an interrupted atomic write sit at the ".tmp" name: a file made read-only
  // with mode 0400, and a link to an unrelated file. In both cases the write must succeed and the
  // leftover must be gone. The target must be a regular 0600 file, and the link's target must keep
  // its content.
  for (const Case c : {Case{"read-only leftover", false}, Case{"leftover link", true}}) {
    TempDir dir;
    const fs::path target = dir / "broker-grants.json";
    const fs::path elsewhere = dir / "unrelated.txt";
    testing::write_file(target, "old");
    testing::write_file(elsewhere, "unrelated");
    if (c.as_link) {
      fs::create_symlink(elsewhere, dir / "broker-grants.json.tmp");
    } else {
      testing::write_file(dir / "broker-grants.json.tmp", "half written");
      ASSERT_EQ(::chmod((dir / "broker-grants.json.tmp").c_str(), 0400), 0);
    }
    ASSERT_TRUE(write_file_atomically(target, "new")) << c.what;
    EXPECT_EQ(testing::read_file(target), "new") << c.what;
    EXPECT_FALSE(fs::is_symlink(target)) << c.what;
    EXPECT_EQ(mode_of(target), 0600u) << c.what;
    EXPECT_EQ(testing::read_file(elsewhere), "unrelated") << c.what;
    EXPECT_FALSE(fs::exists(dir / "broker-grants.json.tmp")) << c.what;
  }
}

TEST(OwnerOnlyFile, SomethingPlantedAtTheTemporaryNameBeforeItsCreationIsNeverWrittenThrough) {
  // The three things planted at the sibling name just before the writer creates it: a symbolic
  // link to the user's file, a link to a path that does not exist, and a hard link to the user's
  // file.
  enum class Plant { LinkToFile, DanglingLink, HardLinkToFile };
  struct Case {
    const char* what;
    Plant plant;
    int times;  // how many creations find something planted
    bool written;
  };
  // Planted once, the write still succeeds; planted before each of 100 creations, it returns an
  // error and the target keeps "old". In every case the user's file keeps its text and its 0644
  // mode.
  const Case cases[] = {
      {"a link to a file of the user, once", Plant::LinkToFile, 1, true},
      {"a hard link to a file of the user, once", Plant::HardLinkToFile, 1, true},
      {"a dangling link, once", Plant::DanglingLink, 1, true},
      {"a link to a file of the user, at every creation", Plant::LinkToFile, 100, false},
      {"a dangling link, at every creation", Plant::DanglingLink, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "broker-audit.json";
    const fs::path sibling = dir / "broker-audit.json.tmp";
    const fs::path victim = dir / "notes.txt";
    const fs::path absent = dir / "absent.txt";
    testing::write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    testing::write_file(victim, "the user's notes");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    int left = c.times;
    const auto plant = [&] {
      // The post-decrement lets only the first `times` calls plant anything; with times 1, every
      // later call returns at once.
      if (left-- <= 0) return;
      switch (c.plant) {
        case Plant::LinkToFile:
          fs::create_symlink(victim, sibling);
          break;
        case Plant::DanglingLink:
          fs::create_symlink(absent, sibling);
          break;
        case Plant::HardLinkToFile:
          fs::create_hard_link(victim, sibling);
          break;
      }
    };

    // The before_create hook gives the test a point just before the sibling is created, where it
    // places the planted entry.
    const auto written = write_file_atomically(target, "new", {.before_create = plant});
    EXPECT_EQ(static_cast<bool>(written), c.written);
    EXPECT_EQ(testing::read_file(target), c.written ? "new" : "old");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(testing::read_file(victim), "the user's notes");
    EXPECT_EQ(mode_of(victim), 0644u);
    // The dangling link's target is still absent, so no file was created through the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
    // Only after a successful write does the sibling have to be gone.
    if (c.written) EXPECT_FALSE(fs::exists(fs::symlink_status(sibling)));
  }
}

TEST(OwnerOnlyFile, FailedWriteOrRenameLeavesTheTargetAsItWas) {
  TempDir dir;
  // A directory where the temporary file must go: the write fails before any rename.
  const fs::path target = dir / "broker-audit.json";
  testing::write_file(target, "old");
  // The entry inside makes the ".tmp" name a non-empty directory, so no temporary file can be
  // created at that name.
  fs::create_directories(dir / "broker-audit.json.tmp" / "inside");
  auto blocked = write_file_atomically(target, "new");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(testing::read_file(target), "old");

  // A target that cannot be replaced by a file: the rename fails and the target stays.
  const fs::path occupied = dir / "occupied";
  // Here the target itself is a non-empty directory. The write reports Io, and the directory and
  // its entry survive.
  fs::create_directories(occupied / "inside");
  auto refused = write_file_atomically(occupied, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppInfraError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
}

TEST(OwnerOnlyFile, WriterKilledBeforeTheRenameLeavesTheOldFileReadable) {
  TempDir dir;
  BrokerGrantFile old_file;
  old_file.grants.push_back(BrokerGrant{
      .id = "kept", .label = "Codex", .normalized_label = "codex", .last_used_at_unix_ms = 9});
  ASSERT_TRUE(save_grants_locked(dir.path(), old_file));
  BrokerGrantFile new_file;

  // The child writes the serialized empty grant file with a before_rename hook that sends itself
  // SIGKILL. The sibling therefore holds the new text but is never renamed over the target.
  const pid_t writer = testing::fork_child([&] {
    auto text = serialize_grant_file(new_file);
    // The child returns 1 only if serialization fails or the kill never comes; either way the
    // parent's WIFSIGNALED assertion fails.
    if (!text) return 1;
    static_cast<void>(write_file_atomically(dir / "broker-grants.json", *text,
                                            {.before_rename = [] { std::raise(SIGKILL); }}));
    return 1;
  });
  const int status = testing::wait_child(writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
  // The new text had reached the temporary file when the writer died.
  EXPECT_EQ(testing::read_file(dir / "broker-grants.json.tmp"), *serialize_grant_file(new_file));

  // Readers still get the old file with grant "kept", because the killed write only touched the
  // sibling.
  auto after_crash = read_grants_file(dir.path());
  ASSERT_TRUE(after_crash) << after_crash.error().message();
  EXPECT_EQ(*after_crash, old_file);

  // A later locked save must succeed despite the leftover sibling and read back as the new, empty
  // grant file.
  ASSERT_TRUE(save_grants_locked(dir.path(), new_file));
  auto next = read_grants_file(dir.path());
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, new_file);
}

}  // namespace
}  // namespace zarvo
