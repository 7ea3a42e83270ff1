// The two directories the broker shares with the desktop app: the app configuration directory,
// which holds the app's settings and the broker's own files, and the save directory, which holds
// the capture index and is named by the app's recording settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_environment.h"

namespace zarvo {

inline constexpr std::string_view kAppConfigDirVariable = "ZARVO_APP_CONFIG_DIR";
inline constexpr std::string_view kSaveDirectoryVariable = "ZARVO_SAVE_DIRECTORY";
inline constexpr std::string_view kRecordingSettingsFileName = "recording-settings.json";

// ZARVO_APP_CONFIG_DIR when it is set and valid UTF-8, unchanged (even empty); otherwise
// "Library/Application Support/<identifier>" below the home directory, which is HOME when set and
// not empty, else the user database's home for the current user. Nothing when no home is found.
std::optional<std::filesystem::path> default_app_config_dir_for_identifier(
    std::string_view identifier, const BrokerEnvironment& environment);

// ZARVO_SAVE_DIRECTORY when it is set and valid UTF-8, unchanged (even empty), without reading
// the settings file. Otherwise the `saveDirectory` of recording-settings.json in `app_config_dir`:
// nothing when the file's metadata cannot be read, AppInfraError::Io when it cannot be read as
// UTF-8 text, AppInfraError::Json when it is not a valid settings record. The path is returned as
// written: not trimmed, expanded or checked.
AppResult<std::optional<std::filesystem::path>> default_save_directory_from_config(
    const std::filesystem::path& app_config_dir, const BrokerEnvironment& environment);

// Names the setting that default_save_directory_from_config takes the save directory from, for
// messages: "ZARVO_SAVE_DIRECTORY" when that variable counts as set, else "the saveDirectory of
// <app_config_dir>/recording-settings.json".
std::string save_directory_setting(const std::filesystem::path& app_config_dir,
                                   const BrokerEnvironment& environment);

// Creates the app configuration directory with any missing parents, each one it creates
// owner-only (0700, whatever the umask); directories that exist keep their mode. AppInfraError::Io
// on failure. The empty path names the working directory, which exists.
AppResult<void> create_app_config_dir(const std::filesystem::path& app_config_dir);

}  // namespace zarvo
