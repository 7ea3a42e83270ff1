// Key files in the key directory.
#include "app_infra/capture_index_key_store/file_key_store_adapter.h"

#include "app_infra/capture_index_key_store/identity_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"
#include "text/white_space.h"

namespace zarvo::key_store {

namespace {

// A key directory that cannot be made or reached is named in the message, so that a mistyped or
// unwritable ZARVO_CAPTURE_INDEX_KEY_DIR shows which folder it is.
AppInfraError directory_error(const std::filesystem::path& dir, AppInfraError error) {
  return io_error_naming("cannot create the key directory " + dir.string(), std::move(error));
}

}  // namespace

AppResult<std::filesystem::path> FileCaptureIndexKeyStoreAdapter::key_path(
    std::string_view account) const {
  // The account becomes a file name; it must not reach outside the key directory.
  if (auto checked = check_index_id(account); !checked) return checked.error();
  return dir_ / (std::string(account) + ".key");
}

AppResult<std::optional<std::string>> FileCaptureIndexKeyStoreAdapter::load_key(
    std::string_view account) {
  auto path = key_path(account);
  if (!path) return path.error();
  if (auto created = create_dir_all(dir_); !created) return directory_error(dir_, created.error());
  if (!path_status_readable(*path)) return std::optional<std::string>();
  auto text = read_text_file(*path, kKeyFileMaxBytes);
  if (!text) return text.error();
  if (text::trim_white_space(*text).empty()) {
    return AppInfraError::CaptureIndexEncryption("stored capture index key is empty");
  }
  return std::optional<std::string>(std::move(*text));
}

AppResult<void> FileCaptureIndexKeyStoreAdapter::store_key(std::string_view account,
                                                           std::string_view key) {
  auto path = key_path(account);
  if (!path) return path.error();
  if (auto created = create_dir_all(dir_); !created) return directory_error(dir_, created.error());
  auto written = write_file_replacing(*path, key, 0600);
  if (!written)
    return io_error_naming("cannot write the key file " + path->string(), written.error());
  return {};
}

}  // namespace zarvo::key_store
