// Finding the app configuration directory and the save directory. Nothing is cached: the save
// directory is looked up afresh for every request, so the app's changes apply at the next one.
#include "app_infra/brokered_access/app_directories.h"

#include "app_infra/brokered_access/recording_settings_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"
#include "sql/utf8.h"

namespace zarvo {

namespace {

// A variable that is set and valid UTF-8; any other value counts as unset.
std::optional<std::string> unicode_variable(const BrokerEnvironment& environment,
                                            std::string_view name) {
  auto value = environment.variable(name);
  if (!value || !sql::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> home_directory(const BrokerEnvironment& environment) {
  if (auto home = environment.variable("HOME"); home && !home->empty()) return home;
  if (auto home = environment.user_database_home(); home && !home->empty()) return home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> default_app_config_dir_for_identifier(
    std::string_view identifier, const BrokerEnvironment& environment) {
  if (auto dir = unicode_variable(environment, kAppConfigDirVariable)) {
    return std::filesystem::path(*dir);
  }
  const auto home = home_directory(environment);
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "Application Support" /
         std::filesystem::path(identifier);
}

AppResult<std::optional<std::filesystem::path>> default_save_directory_from_config(
    const std::filesystem::path& app_config_dir, const BrokerEnvironment& environment) {
  if (auto dir = unicode_variable(environment, kSaveDirectoryVariable)) {
    return std::optional<std::filesystem::path>(*dir);
  }
  const std::filesystem::path settings_path = app_config_dir / kRecordingSettingsFileName;
  // Whatever keeps the metadata from being read (no file, no directory, no permission) means
  // that no setting exists.
  if (!key_store::path_status_readable(settings_path)) {
    return std::optional<std::filesystem::path>{};
  }
  const auto text = key_store::read_text_file(settings_path, key_store::kJsonFileMaxBytes);
  if (!text) return text.error();
  const auto settings = parse_recording_settings_file(*text);
  if (!settings) return AppInfraError::Json(settings.error().to_string());
  return std::optional<std::filesystem::path>(settings->save_directory);
}

AppResult<void> create_app_config_dir(const std::filesystem::path& app_config_dir) {
  if (app_config_dir.empty()) return {};
  return key_store::create_dir_all(app_config_dir);
}

}  // namespace zarvo
