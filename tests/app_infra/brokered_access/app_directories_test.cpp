/*
 * Tests how the broker finds its configuration directory and save directory, and that every broker
 * write into an empty configuration directory lands in the working directory. Each test builds a
 * stub environment from a map of variables plus a user-database home, so none of them reads the
 * real process environment. The configuration directory comes from its variable, then HOME, then
 * the user database. The save directory comes from ZARVO_SAVE_DIRECTORY or from
 * recording-settings.json, whose accepted JSON forms and exact error messages the last tests pin
 * down.
 */
#include "app_infra/brokered_access/app_directories.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app_infra/brokered_access/audit_log.h"
#include "app_infra/brokered_access/broker_test_clock.h"
#include "app_infra/brokered_access/child_processes.h"
#include "app_infra/brokered_access/grant_store.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "fixtures/desktop_app_double.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// An environment of the given variables, whose user database knows `database_home` (or nothing).
BrokerEnvironment environment_of(std::map<std::string, std::string> variables,
                                 std::optional<std::string> database_home = std::nullopt) {
  // Variables are looked up in the map captured by value, and a name not in the map reads as
  // unset. The second callable returns the captured user-database home.
  return BrokerEnvironment{[variables](std::string_view name) -> std::optional<std::string> {
                             const auto found = variables.find(std::string(name));
                             if (found == variables.end()) return std::nullopt;
                             return found->second;
                           },
                           [database_home] { return database_home; }};
}

TEST(AppDirectories, ConfigDirComesFromTheVariableThenHomeThenTheUserDatabase) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> database_home;
    std::optional<fs::path> expected;
  };
  // The bytes FF and FE never occur in UTF-8, so this value is ill-formed.
  const std::string invalid_utf8 = "/cfg/\xff\xfe";
  // Lookup order: the variable, taken as written; then HOME plus "Library/Application Support"
  // plus the identifier; then the user-database home with the same suffix; otherwise no directory.
  // HOME is accepted as raw bytes, while the variable must be UTF-8.
  const Case cases[] = {
      {"the variable wins over HOME, unchecked",
       {{"ZARVO_APP_CONFIG_DIR", "/does/not/exist"}, {"HOME", "/Users/ada"}},
       std::nullopt,
       fs::path("/does/not/exist")},
      {"the variable is not expanded",
       {{"ZARVO_APP_CONFIG_DIR", "~/cfg"}},
       std::nullopt,
       fs::path("~/cfg")},
      {"an empty variable is an empty path",
       {{"ZARVO_APP_CONFIG_DIR", ""}, {"HOME", "/Users/ada"}},
       std::nullopt,
       fs::path()},
      {"a variable that is not UTF-8 counts as unset",
       {{"ZARVO_APP_CONFIG_DIR", invalid_utf8}, {"HOME", "/Users/ada"}},
       "/var/db/ada",
       fs::path("/Users/ada/Library/Application Support/app.zarvo")},
      {"an empty HOME falls back to the user database",
       {{"HOME", ""}},
       "/var/db/ada",
       fs::path("/var/db/ada/Library/Application Support/app.zarvo")},
      {"no HOME falls back to the user database",
       {},
       "/var/db/ada",
       fs::path("/var/db/ada/Library/Application Support/app.zarvo")},
      {"HOME is used as bytes",
       {{"HOME", "/Users/\xff"}},
       std::nullopt,
       fs::path("/Users/\xff/Library/Application Support/app.zarvo")},
      {"no home anywhere", {{"HOME", ""}}, std::nullopt, std::nullopt},
      {"an empty user-database home is no home", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(default_app_config_dir_for_identifier("app.zarvo",
                                                    environment_of(c.variables, c.database_home)),
              c.expected);
  }
}

// An empty variable puts the broker's files in the working directory, so every write into the
// configuration directory must work on the empty path. Each case runs in a child process that
// changes its working directory, which the test runner's own must never do.
TEST(AppDirectories, EveryWriteIntoAnEmptyConfigDirLandsInTheWorkingDirectory) {
  struct Case {
    const char* name;
    std::function<bool()> write;  // on the empty path
    const char* created;          // the file that must then exist in the working directory
  };
  // The clock is fixed at 1,700,000,000,000 ms. The grant below was last used 7,200,000 ms, two
  // hours, before that.
  const BrokerClock clock = testing::fixed_clock(1'700'000'000'000);
  const Case cases[] = {
      {"audit append",
       [&] {
         return audit_result(fs::path(), std::nullopt, BrokerClientIdentity::default_cli(),
                             "search", 0, "denied", clock)
             .has_value();
       },
       "broker-audit.json"},
      {"block",
       [&] {
         // Blocking matches the label "Codex", while the refresh of last use is given the
         // normalized "codex". Blocking passes only when it reports a change.
         const auto changed = set_client_blocked(fs::path(), "Codex", true, clock);
         return changed && *changed;
       },
       "broker-grants.lock"},
      {"refresh of last use",
       [&] { return touch_last_used(fs::path(), "codex", clock).has_value(); },
       "broker-grants.lock"},
      {"signing secret", [&] { return load_or_create_opaque_secret(fs::path()).has_value(); },
       "broker-opaque-secret.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // The grants file is written into dir, the directory the child makes its working directory, so
    // the empty path resolves to it.
    testing::DesktopAppDouble(dir.path())
        .write_grants({{.id = "g1",
                        .label = "Codex",
                        .normalized_label = "codex",
                        .created_at_unix_ms = 1,
                        .last_used_at_unix_ms = 1'700'000'000'000 - 7'200'000}});
    // The child exits with 3 if chdir fails, 1 if the write fails or the file is missing, and 0
    // otherwise. The parent checks for a normal exit, then for code 0.
    const pid_t child = testing::fork_child([&] {
      if (::chdir(dir.path().c_str()) != 0) return 3;
      return c.write() && fs::exists(c.created) ? 0 : 1;
    });
    const int status = testing::wait_child(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

class SaveDirectory : public ::testing::Test {
 protected:
  // The save directory read from a settings file holding `content`, without the variable.
  AppResult<std::optional<fs::path>> from_settings(const std::string& content) {
    testing::write_file(dir_ / "recording-settings.json", content);
    return default_save_directory_from_config(dir_.path(), environment_of({}));
  }

  testing::TempDir dir_;
};

// Each value is used verbatim, keeping the trailing space and turning the empty string into an
// empty path, and the broken file is never read.
TEST_F(SaveDirectory, TheVariableIsUsedUnchangedWithoutReadingABrokenSettingsFile) {
  testing::write_file(dir_ / "recording-settings.json", "{ broken");
  struct Case {
    std::string value;
    fs::path expected;
  };
  const Case cases[] = {{"/Volumes/Captures ", fs::path("/Volumes/Captures ")}, {"", fs::path()}};
  for (const auto& c : cases) {
    const auto save = default_save_directory_from_config(
        dir_.path(), environment_of({{"ZARVO_SAVE_DIRECTORY", c.value}}));
    ASSERT_TRUE(save) << save.error().message();
    EXPECT_EQ(*save, std::optional<fs::path>(c.expected));
  }
  // A value that is not UTF-8 counts as unset, so the broken file is read.
  const auto invalid = default_save_directory_from_config(
      dir_.path(), environment_of({{"ZARVO_SAVE_DIRECTORY", "/s/\xff"}}));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), AppInfraError::Kind::Json);
}

// A missing file and a missing directory both succeed with no setting, not with an error.
TEST_F(SaveDirectory, NoSettingsFileOrNoDirectoryMeansNoSetting) {
  const auto missing_file = default_save_directory_from_config(dir_.path(), environment_of({}));
  ASSERT_TRUE(missing_file);
  EXPECT_FALSE(*missing_file);
  const auto missing_dir =
      default_save_directory_from_config(dir_ / "no" / "such" / "dir", environment_of({}));
  ASSERT_TRUE(missing_dir);
  EXPECT_FALSE(*missing_dir);
}

TEST_F(SaveDirectory, SettingsFormsGiveThePathAsWritten) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"saveDirectory": " ~/Captures/ "})", " ~/Captures/ "},
      {R"({"before": {"a": [1, {"b": null}]}, "saveDirectory": "/s", "n": -1.5e3, "l": [true]})",
       "/s"},
      {"\n  [\"/from/array\"]  \n", "/from/array"},
      {R"({"saveDirectory": "/caf\u00e9"})", "/caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto save = from_settings(c.content);
    ASSERT_TRUE(save) << save.error().message();
    EXPECT_EQ(*save, std::optional<fs::path>(c.expected));
  }
}

TEST_F(SaveDirectory, InvalidSettingsAreJsonErrorsWithTheReadersMessageAndPosition) {
  struct Case {
    const char* content;
    const char* message;
  };
  // Positions are 1-based columns on the line. In {"saveDirectory": 7} the integer stands at
  // column 19, and in the duplicate case column 40 is the colon after the second key.
  const Case cases[] = {
      {"", "json error: EOF while parsing a value at line 1 column 0"},
      {"{}", "json error: missing field `saveDirectory` at line 1 column 2"},
      {R"({"saveDirectory": 7})",
       "json error: invalid type: integer `7`, expected a string at line 1 column 19"},
      {R"({"saveDirectory": "/a", "saveDirectory": "/b"})",
       "json error: duplicate field `saveDirectory` at line 1 column 40"},
      {"[]",
       "json error: invalid length 0, expected struct RecordingSettingsFile with 1 element at line "
       "1 column 2"},
      {R"("/s")",
       "json error: invalid type: string \"/s\", expected struct RecordingSettingsFile at line 1 "
       "column 4"},
      {R"({"saveDirectory": "/s"} x)", "json error: trailing characters at line 1 column 25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto save = from_settings(c.content);
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error().kind(), AppInfraError::Kind::Json);
    EXPECT_EQ(save.error().message(), c.message);
  }
}

TEST_F(SaveDirectory, ASettingsFileThatCannotBeReadAsTextIsAnIoError) {
  // A directory in place of the file is an I/O error naming the file. It is removed afterwards so
  // that from_settings can write a real file there.
  fs::create_directory(dir_ / "recording-settings.json");
  const auto directory = default_save_directory_from_config(dir_.path(), environment_of({}));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(directory.error().message(),
            "failed to access app infrastructure files: recording-settings.json is not a regular "
            "file");
  fs::remove(dir_ / "recording-settings.json");

  // Bytes that are not UTF-8 inside a JSON string fail while the file is read as text, so the
  // message is the I/O one rather than a JSON one.
  const auto not_utf8 = from_settings("{\"saveDirectory\": \"/s\xff\"}");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message(),
            "failed to access app infrastructure files: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace zarvo
