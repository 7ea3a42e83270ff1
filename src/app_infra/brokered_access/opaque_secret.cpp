// Loading and creating the signing secret. The secret is renamed into place once complete, so a
// reader that takes no lock sees either no secret or the whole of it.
#include "app_infra/brokered_access/opaque_secret.h"

#include <sys/stat.h>

#include <optional>

#include "app_infra/brokered_access/app_directories.h"
#include "app_infra/brokered_access/file_lock.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/owner_only_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"

namespace zarvo {

namespace {

// The secret when the file exists and is complete; nothing when it is missing or short, or when a
// symbolic link stands at its path, which is never read through.
AppResult<std::optional<OpaqueSecret>> read_complete_secret(const std::filesystem::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
    return std::optional<OpaqueSecret>{};
  }
  // A link put in place after the check fails to open rather than being followed.
  auto bytes =
      key_store::read_regular_file(path, kOpaqueSecretMaxBytes, key_store::FinalLink::Refuse);
  if (!bytes) return bytes.error();
  if (bytes->size() < kOpaqueSecretMinBytes) return std::optional<OpaqueSecret>{};
  return std::optional<OpaqueSecret>(std::in_place, bytes->begin(), bytes->end());
}

}  // namespace

AppResult<OpaqueSecret> load_or_create_opaque_secret(const std::filesystem::path& app_config_dir) {
  return load_or_create_opaque_secret(app_config_dir, key_store::system_random_bytes());
}

AppResult<OpaqueSecret> load_or_create_opaque_secret(const std::filesystem::path& app_config_dir,
                                                     const key_store::RandomBytes& random) {
  if (auto created = create_app_config_dir(app_config_dir); !created) return created.error();
  const auto path = app_config_dir / kOpaqueSecretFileName;
  auto existing = read_complete_secret(path);
  if (!existing) return existing.error();
  if (*existing) return std::move(**existing);

  auto lock = BrokerFileLock::acquire(app_config_dir / kGrantsLockFileName);
  if (!lock) return lock.error();
  auto secret = [&]() -> AppResult<OpaqueSecret> {
    // Another process may have written the secret while this one waited for the lock.
    auto written = read_complete_secret(path);
    if (!written) return written.error();
    if (*written) return std::move(**written);
    OpaqueSecret fresh(kOpaqueSecretMinBytes);
    random(fresh);
    const std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    if (auto saved = write_file_atomically(path, bytes); !saved) return saved.error();
    return fresh;
  }();
  auto released = lock->release();
  if (!secret) return secret;
  if (!released) return released.error();
  return secret;
}

}  // namespace zarvo
