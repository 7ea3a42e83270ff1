#include "app_infra/brokered_access/app_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// An environment of the given variables, whose user database knows `database_home` (or nothing).
BrokerEnvironment environment_of(std::map<std::string, std::string> variables,
                                 std::optional<std::string> database_home = std::nullopt) {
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
  const std::string invalid_utf8 = "/cfg/\xff\xfe";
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

class SaveDirectory : public ::testing::Test {
 protected:
  // The save directory read from a settings file holding `content`, without the variable.
  AppResult<std::optional<fs::path>> from_settings(const std::string& content) {
    testing::write_file(dir_ / "recording-settings.json", content);
    return default_save_directory_from_config(dir_.path(), environment_of({}));
  }

  testing::TempDir dir_;
};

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
  fs::create_directory(dir_ / "recording-settings.json");
  const auto directory = default_save_directory_from_config(dir_.path(), environment_of({}));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(directory.error().message(),
            "failed to access app infrastructure files: Is a directory (os error 21)");
  fs::remove(dir_ / "recording-settings.json");

  const auto not_utf8 = from_settings("{\"saveDirectory\": \"/s\xff\"}");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message(),
            "failed to access app infrastructure files: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace zarvo
