// Finding the app configuration directory and the save directory. Nothing is cached: the save
// directory is looked up afresh for every request, so the app's changes apply at the next one.
#include "app_infra/brokered_access/app_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app_infra/brokered_access/recording_settings_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"
#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// A variable that is set and valid UTF-8; any other value counts as unset.
std::optional<std::string> unicode_variable(const BrokerEnvironment& environment,
                                            std::string_view name) {
  auto value = environment.variable(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

AppInfraError io_error(int errno_value) {
  return AppInfraError::Io(IoError::from_errno(errno_value));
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

std::string save_directory_setting(const std::filesystem::path& app_config_dir,
                                   const BrokerEnvironment& environment) {
  if (unicode_variable(environment, kSaveDirectoryVariable)) {
    return std::string(kSaveDirectoryVariable);
  }
  return "the saveDirectory of " + (app_config_dir / kRecordingSettingsFileName).string();
}

AppResult<void> create_app_config_dir(const std::filesystem::path& app_config_dir) {
  if (app_config_dir.empty()) return {};
  // The missing directories, deepest first. A path whose status cannot be read for another reason
  // than its absence is left to create_dir_all below, which reports it.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = app_config_dir; !at.empty(); at = at.parent_path()) {
    struct stat status;
    if (::stat(at.c_str(), &status) == 0 || errno != ENOENT) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // mkdir's mode is narrowed by the umask, never widened, so no new directory is ever open to
  // others; the explicit mode gives the owner back what a strict umask took.
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by another process
      return io_error(errno);
    }
    const int fd = ::open(at->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    const int failure = ::fchmod(fd, 0700) == 0 ? 0 : errno;
    ::close(fd);
    if (failure != 0) return io_error(failure);
  }
  return key_store::create_dir_all(app_config_dir);
}

}  // namespace zarvo
