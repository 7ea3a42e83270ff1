// The files that the broker and key resolution read, when something else stands at their paths: a
// link to a device, a FIFO, a directory or an oversize file is refused by name, never read until
// memory runs out and never waited on; and what the broker creates is owner-only whatever the
// umask.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app_infra/brokered_access/app_directories.h"
#include "app_infra/brokered_access/audit_log.h"
#include "app_infra/brokered_access/broker_test_clock.h"
#include "app_infra/brokered_access/child_processes.h"
#include "app_infra/brokered_access/grant_store.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/capture_index_key_store/file_key_store_adapter.h"
#include "app_infra/capture_index_key_store/identity_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndexId = "zarvo-index-0123456789abcdef";

void fill(std::span<std::uint8_t> out) {
  for (auto& byte : out) byte = 7;
}

// Drops the value of a load, keeping its failure.
template <class T>
AppResult<void> outcome(const AppResult<T>& loaded) {
  if (!loaded) return loaded.error();
  return {};
}

// One file that is read, below a test root that holds the app configuration directory "config",
// the save directory "save" and the key directory "keys".
struct ReadFile {
  std::string name;
  fs::path relative_path;
  std::uint64_t max_bytes;
  std::string valid_content;  // padded with spaces up to the size a case needs
  std::function<AppResult<void>(const fs::path& root)> load;
};

std::vector<ReadFile> read_files() {
  const BrokerEnvironment no_variables{
      [](std::string_view) { return std::optional<std::string>(); },
      [] { return std::optional<std::string>(); }};
  const std::string key_name = std::string(kIndexId) + ".key";
  return {
      {"broker-grants.json", "config/broker-grants.json", key_store::kJsonFileMaxBytes,
       R"({"schemaVersion": 1, "grants": []})",
       [](const fs::path& root) { return outcome(read_grants_file(root / "config")); }},
      {"broker-audit.json", "config/broker-audit.json", key_store::kJsonFileMaxBytes,
       R"({"schemaVersion": 1, "events": []})",
       [](const fs::path& root) { return outcome(load_audit_events(root / "config")); }},
      {"recording-settings.json", "config/recording-settings.json", key_store::kJsonFileMaxBytes,
       R"({"saveDirectory": "/s"})",
       [no_variables](const fs::path& root) {
         return outcome(default_save_directory_from_config(root / "config", no_variables));
       }},
      {"broker-opaque-secret.bin", "config/broker-opaque-secret.bin", kOpaqueSecretMaxBytes,
       std::string(32, 's'),
       [](const fs::path& root) {
         return outcome(load_or_create_opaque_secret(root / "config", fill));
       }},
      {"capture-index.json", "save/db/capture-index.json", key_store::kJsonFileMaxBytes,
       R"({"indexId": "zarvo-index-0123456789abcdef", "encryptionSchemaVersion": 1, )"
       R"("appId": "app.zarvo"})",
       [](const fs::path& root) {
         return outcome(
             key_store::load_or_create_identity(root / "save/db/capture-index.json", fill));
       }},
      {key_name, "keys/" + key_name, key_store::kKeyFileMaxBytes, std::string(64, 'k'),
       [](const fs::path& root) {
         key_store::FileCaptureIndexKeyStoreAdapter keys(root / "keys");
         return outcome(keys.load_key(kIndexId));
       }},
  };
}

enum class Stand { LinkToDevZero, Fifo, Directory, OneBytePastTheCap, AtTheCap };

// The valid content followed by spaces up to `size` bytes.
std::string padded(const std::string& content, std::uint64_t size) {
  return content + std::string(size - content.size(), ' ');
}

void put(const ReadFile& file, Stand stand, const fs::path& path) {
  fs::create_directories(path.parent_path());
  switch (stand) {
    case Stand::LinkToDevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Stand::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Stand::Directory:
      fs::create_directory(path);
      break;
    case Stand::OneBytePastTheCap:
      testing::write_file(path, padded(file.valid_content, file.max_bytes + 1));
      break;
    case Stand::AtTheCap:
      testing::write_file(path, padded(file.valid_content, file.max_bytes));
      break;
  }
}

// How a load run in a child process ended.
struct ChildLoad {
  bool finished = false;  // false: still running at the bound, and killed
  bool ok = false;        // the load succeeded
  std::string message;    // the error's message when it failed
};

// Runs `load` in a child process and waits a bounded time for it, so that a load blocked on a
// FIFO, or one that reads a device until memory runs out, fails the test instead of ending it.
// The bound only stops such a hang: it lies far beyond a load of a file at its cap under the
// sanitizers on a crowded machine.
ChildLoad load_in_child(const std::function<AppResult<void>()>& load) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = testing::fork_child([&] {
    ::close(out[0]);
    const auto loaded = load();
    const std::string report = loaded ? "ok" : "error " + loaded.error().message();
    return ::write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0
                                                                                                : 1;
  });
  ::close(out[1]);
  std::string report;
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{out[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = true;
      break;
    }
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (!finished) ::kill(child, SIGKILL);
  static_cast<void>(testing::wait_child(child));
  ChildLoad result{finished, report == "ok", ""};
  if (report.starts_with("error ")) result.message = report.substr(6);
  return result;
}

// Puts `stand` at the file's path, loads it and checks the refusal; the file is left in place.
void expect_refused(const ReadFile& file, Stand stand) {
  testing::TempDir root;
  const fs::path path = root / file.relative_path.string();
  put(file, stand, path);
  const auto before = fs::symlink_status(path).type();

  const auto loaded = load_in_child([&] { return file.load(root.path()); });
  ASSERT_TRUE(loaded.finished) << "the load was still waiting";
  ASSERT_FALSE(loaded.ok);
  // The display text of AppInfraError::Io.
  const std::string expected =
      stand == Stand::OneBytePastTheCap
          ? file.name + " is larger than " + std::to_string(file.max_bytes) + " bytes"
          : file.name + " is not a regular file";
  EXPECT_EQ(loaded.message, "failed to access app infrastructure files: " + expected);
  EXPECT_EQ(fs::symlink_status(path).type(), before) << "the refused file was replaced";
}

TEST(BrokerFilesHostile, ALinkToADeviceAFifoADirectoryOrAnOversizeFileIsRefusedByName) {
  const std::pair<Stand, const char*> stands[] = {
      {Stand::LinkToDevZero, "a link to /dev/zero"},
      {Stand::Fifo, "a FIFO"},
      {Stand::Directory, "a directory"},
      {Stand::OneBytePastTheCap, "one byte past the cap"},
  };
  for (const auto& file : read_files()) {
    for (const auto& [stand, stand_name] : stands) {
      // A link at the secret's path is replaced by a secret of its own (see OpaqueSecret).
      if (stand == Stand::LinkToDevZero && file.name == "broker-opaque-secret.bin") continue;
      SCOPED_TRACE(file.name + " as " + stand_name);
      expect_refused(file, stand);
    }
  }
}

TEST(BrokerFilesHostile, AFileOfExactlyTheCapIsStillRead) {
  for (const auto& file : read_files()) {
    SCOPED_TRACE(file.name);
    testing::TempDir root;
    const fs::path path = root / file.relative_path.string();
    put(file, Stand::AtTheCap, path);
    const auto loaded = file.load(root.path());
    EXPECT_TRUE(loaded) << loaded.error().message();
  }
}

// The mode bits of `path` in octal, or "none" when its status cannot be read.
std::string mode_of(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return text;
}

TEST(BrokerFilesHostile, CreatedDirectoriesAndLockFilesAreOwnerOnlyWhateverTheUmask) {
  struct Case {
    const char* name;
    mode_t umask;
    bool config_exists;  // made beforehand with mode 0755 and a lock file of mode 0644
  };
  const Case cases[] = {
      {"umask 0", 0, false},
      {"umask 022", 022, false},
      {"umask 0277, which takes the owner's own write and search bits", 0277, false},
      {"umask 0, directories made by the app and an old lock file", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    const fs::path config = root / "a/b/config";
    if (c.config_exists) {
      fs::create_directories(config);
      for (const fs::path& made : {root / "a", root / "a/b", config}) {
        ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
      }
      testing::write_file(config / "broker-audit.lock", "");
      ASSERT_EQ(::chmod((config / "broker-audit.lock").c_str(), 0644), 0);
    }
    // The umask belongs to the process: it is set in a child, never in the test runner.
    const pid_t child = testing::fork_child([&] {
      ::umask(c.umask);
      const auto identity = BrokerClientIdentity::default_cli();
      const bool audited = static_cast<bool>(audit_result(config, std::nullopt, identity, "search",
                                                          0, "denied", testing::fixed_clock(1)));
      const bool secret = static_cast<bool>(load_or_create_opaque_secret(config, fill));
      return audited && secret ? 0 : 1;
    });
    const int status = testing::wait_child(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string made_directory = c.config_exists ? "0755" : "0700";
    EXPECT_EQ(mode_of(root / "a"), made_directory);
    EXPECT_EQ(mode_of(root / "a/b"), made_directory);
    EXPECT_EQ(mode_of(config), made_directory);
    EXPECT_EQ(mode_of(config / "broker-audit.lock"), "0600");
    EXPECT_EQ(mode_of(config / "broker-grants.lock"), "0600");
    EXPECT_EQ(mode_of(config / "broker-audit.json"), "0600");
    EXPECT_EQ(mode_of(config / "broker-opaque-secret.bin"), "0600");
  }
}

// Every file the broker and key resolution write, run once each: an unreadable audit file is
// moved aside, a grant is blocked, the signing secret, the capture index identity and its key are
// created.
void write_every_file(const fs::path& root) {
  const fs::path config = root / "config";
  fs::create_directories(config);
  BrokerGrantFile grants;
  grants.grants.push_back(BrokerGrant{.id = "g",
                                      .label = "Agent",
                                      .normalized_label = "agent",
                                      .last_used_at_unix_ms = 1'773'144'000'000});
  static_cast<void>(save_grants_locked(config, grants));
  testing::write_file(config / "broker-audit.json", "not JSON");
  static_cast<void>(audit_result(config, std::nullopt, BrokerClientIdentity::default_cli(),
                                 "search", 0, "denied", testing::fixed_clock(1'773'144'000'000)));
  static_cast<void>(
      set_client_blocked(config, "Agent", true, testing::fixed_clock(1'773'144'000'000)));
  static_cast<void>(load_or_create_opaque_secret(config, fill));
  static_cast<void>(key_store::load_or_create_identity(root / "save/db/capture-index.json", fill));
  key_store::FileCaptureIndexKeyStoreAdapter keys(root / "keys");
  static_cast<void>(keys.store_key(kIndexId, std::string(64, 'k')));
}

TEST(BrokerFilesHostile, NoWriteGoesThroughALinkPlantedWhereAFileIsWritten) {
  const std::string key_name = std::string(kIndexId) + ".key";
  const char* const planted_paths[] = {
      "config/broker-audit.lock",
      "config/broker-grants.lock",
      "config/broker-audit.json.tmp",
      "config/broker-grants.json.tmp",
      "config/broker-opaque-secret.bin.tmp",
      "config/broker-audit.json.corrupt",
      "save/db/capture-index.json",
  };
  std::vector<std::string> paths(std::begin(planted_paths), std::end(planted_paths));
  paths.push_back("keys/" + key_name);
  for (const std::string& planted : paths) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(planted + (dangling ? " as a dangling link" : " as a link to a file"));
      testing::TempDir root;
      const fs::path victim = root / "notes.txt";
      const fs::path absent = root / "absent.txt";
      testing::write_file(victim, "the user's notes");
      ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
      const fs::path link = root / planted;
      fs::create_directories(link.parent_path());
      fs::create_symlink(dangling ? absent : victim, link);

      write_every_file(root.path());
      EXPECT_EQ(testing::read_file(victim), "the user's notes");
      EXPECT_EQ(mode_of(victim), "0644");
      EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
    }
  }
}

TEST(BrokerFilesHostile, ADirectoryStandingWhereAFileIsWrittenThroughIsRefusedByName) {
  struct Case {
    const char* temporary;
    std::function<AppResult<void>(const fs::path& config)> write;
  };
  const Case cases[] = {
      {"broker-grants.json.tmp",
       [](const fs::path& config) { return save_grants_locked(config, BrokerGrantFile{}); }},
      {"broker-audit.json.tmp",
       [](const fs::path& config) {
         return audit_result(config, std::nullopt, BrokerClientIdentity::default_cli(), "search", 0,
                             "denied", testing::fixed_clock(1));
       }},
      {"broker-opaque-secret.bin.tmp",
       [](const fs::path& config) { return outcome(load_or_create_opaque_secret(config, fill)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temporary);
    testing::TempDir root;
    const fs::path config = root / "config";
    // A directory that holds a file cannot be removed in the writer's way.
    fs::create_directories(config / c.temporary);
    testing::write_file(config / c.temporary / "kept", "");

    const auto written = c.write(config);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "failed to access app infrastructure files: " +
                                             std::string(c.temporary) + " is not a regular file");
    EXPECT_TRUE(fs::exists(config / c.temporary / "kept"));
  }
}

}  // namespace
}  // namespace zarvo
