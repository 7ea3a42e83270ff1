// The lock file when something other than a regular file of this user stands at its path: the
// lock is refused by name, and nothing at the path or behind a link there is created or changed.
#include "app_infra/brokered_access/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::TempDir;

// Each case puts something other than this user's regular file at the lock path. acquire must then
// fail with an Io error that names the file and the reason.
TEST(BrokerFileLock, ALinkDirectoryFifoOrAnotherUsersFileAtTheLockPathIsRefusedAndLeftAlone) {
  enum class Stand { LinkToFile, DanglingLink, Directory, Fifo, AnotherUsersFile };
  struct Case {
    const char* what;
    Stand stand;
    const char* refusal;
  };
  const Case cases[] = {
      {"a link to a file of the user", Stand::LinkToFile, "is not a regular file"},
      {"a dangling link", Stand::DanglingLink, "is not a regular file"},
      {"a directory", Stand::Directory, "is not a regular file"},
      {"a FIFO", Stand::Fifo, "is not a regular file"},
      {"a file of another user", Stand::AnotherUsersFile, "is not owned by this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path lock = dir / "broker-audit.lock";
    // victim is what a link at the lock path points to, and absent is what a dangling link names.
    // Any write through a link would show up in their content, mode or existence.
    const fs::path victim = dir / "notes.txt";
    const fs::path absent = dir / "absent.txt";
    testing::write_file(victim, "the user's notes");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    switch (c.stand) {
      case Stand::LinkToFile:
        fs::create_symlink(victim, lock);
        break;
      case Stand::DanglingLink:
        fs::create_symlink(absent, lock);
        break;
      case Stand::Directory:
        fs::create_directory(lock);
        break;
      case Stand::Fifo:
        ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        break;
      case Stand::AnotherUsersFile:
        testing::write_file(lock, "");
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        // Handing the file to another uid needs root, so other runs skip this case. 65534 differs
        // from root's uid 0, so under root the file belongs to someone else.
        if (::geteuid() != 0) continue;  // only the superuser can give a file away
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        break;
    }
    // symlink_status reads the path itself, not a link's target, so replacing a link with a file
    // would change the type seen here.
    const auto type_before = fs::symlink_status(lock).type();
    const unsigned mode_before = mode_of(lock);

    auto locked = BrokerFileLock::acquire(lock);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind(), AppInfraError::Kind::Io);
    EXPECT_EQ(locked.error().message(), std::string("failed to access app infrastructure files: ") +
                                            "broker-audit.lock " + c.refusal);
    EXPECT_EQ(fs::symlink_status(lock).type(), type_before);
    EXPECT_EQ(mode_of(lock), mode_before);
    EXPECT_EQ(testing::read_file(victim), "the user's notes");
    EXPECT_EQ(mode_of(victim), 0644u);
    // symlink_status of the dangling link's target finds nothing, so nothing was created through
    // the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
  }
}

}  // namespace
}  // namespace zarvo
