// Migration of the owner's key from the older store into the shared keychain group.
#include "app_infra/capture_index_key_store/owner_migrating_adapter.h"

#include <utility>

#include "capture_runtime/logging.h"

namespace zarvo::key_store {

namespace {

void warn(const std::string& text) {
  logging::emit(logging::Level::Warn, kKeyResolutionLogTarget, text);
}

void inform(const std::string& text) {
  logging::emit(logging::Level::Info, kKeyResolutionLogTarget, text);
}

}  // namespace

AppResult<std::optional<std::string>> OwnerMigratingAdapter::load_key(std::string_view account) {
  auto shared = shared_group_->load_key(account);
  // When the group is unreachable, no migration is tried and nothing becomes pending.
  if (!shared) {
    warn("capture-index-key: shared group unavailable (" + shared.error().message() +
         "); falling back to old key store");
    return older_->load_key(account);
  }
  // The shared key wins. An older item that is still present is marked for deletion, while an
  // older store that fails or is empty leaves nothing pending.
  if (*shared) {
    auto older = older_->load_key(account);
    if (older && *older) {
      pending_account_ = std::string(account);
      inform(
          "capture-index-key: shared-group item present alongside old silent item; old item is "
          "deleted after the database opens");
    }
    return shared;
  }

  auto older = older_->load_key(account);
  // A failing older store or an absent key is passed back unchanged.
  if (!older || !*older) return older;
  const std::string& key = **older;
  // When the write fails, the older key is still returned, so the database opens with it and no
  // deletion is pending.
  if (auto stored = shared_group_->store_key(account, key); !stored) {
    warn("capture-index-key: migration write to shared group failed; staying on old key store: " +
         stored.error().message());
    return older;
  }
  // Reading the key back confirms the group really holds it before the older item is given up.
  auto read_back = shared_group_->load_key(account);
  if (!read_back) {
    warn("capture-index-key: shared-group read-back failed; staying on old key store: " +
         read_back.error().message());
  } else if (*read_back != key) {
    warn("capture-index-key: shared-group read-back mismatch; staying on old key store");
  } else {
    pending_account_ = std::string(account);
    inform("capture-index-key: migrated key for " + std::string(account) +
           " to shared group; old item is deleted after the database opens");
  }
  // The older key is returned in all three outcomes; when migration succeeded it equals the stored
  // one.
  return older;
}

AppResult<void> OwnerMigratingAdapter::store_key(std::string_view account, std::string_view key) {
  // A store never writes to both places: the older store is tried only after the group refuses.
  auto stored = shared_group_->store_key(account, key);
  if (stored) {
    inform("capture-index-key: new key for " + std::string(account) +
           " stored in shared keychain group");
    return stored;
  }
  warn("capture-index-key: shared-group store failed (" + stored.error().message() +
       "); storing key in old key store");
  return older_->store_key(account, key);
}

AppInfraError OwnerMigratingAdapter::missing_key_error(std::string_view account) {
  return shared_group_->missing_key_error(account);
}

void OwnerMigratingAdapter::delete_old_item_after_open() {
  // The pending account is cleared before the delete, so a failed delete is retried only when a
  // later load_key marks the account again.
  std::optional<std::string> account = std::exchange(pending_account_, std::nullopt);
  if (!account) return;
  auto deleted = older_->delete_key(*account);
  if (deleted) {
    inform("capture-index-key: deleted old silent keychain item for " + *account +
           " after successful database open");
  } else {
    warn("capture-index-key: deleting old silent keychain item for " + *account +
         " failed (will retry next launch): " + deleted.error().message());
  }
}

}  // namespace zarvo::key_store
