// Reading and writing the shared-group keychain item through the platform keychain layer.
#include "app_infra/capture_index_key_store/shared_group_keychain_adapter.h"

#include <algorithm>

#include "text/utf8_decode.h"
#include "text/white_space.h"

namespace zarvo::key_store {

namespace {

platform::GenericPasswordItem item_for(std::string_view account) {
  // The access group is part of the item, so the lookup reaches only the shared group's item for
  // this service and account.
  return platform::GenericPasswordItem{std::string(kCaptureIndexKeychainService),
                                       std::string(account), std::string(kCaptureIndexAccessGroup)};
}

}  // namespace

std::string SharedGroupKeychainAdapter::status_text(platform::KeychainStatus status) {
  // When the keychain layer has no message for a status, the numeric code is used instead.
  if (auto message = keychain_->status_message(status)) return *message;
  return "error code " + std::to_string(status);
}

AppResult<std::optional<std::string>> SharedGroupKeychainAdapter::load_key(
    std::string_view account) {
  const platform::KeychainRead read = keychain_->copy_password(item_for(account));
  // A missing entitlement is an error, not an absent key, so the adapters that wrap this one fall
  // back to the older store instead of treating the key as missing.
  if (read.status == platform::kKeychainMissingEntitlement) {
    return AppInfraError::CaptureIndexEncryption(
        "this build cannot access Zarvo's keychain group (errSecMissingEntitlement)");
  }
  // A missing item is a normal outcome and means no key.
  if (read.status == platform::kKeychainItemNotFound) return std::optional<std::string>();
  if (read.status != platform::kKeychainSuccess) {
    return AppInfraError::CaptureIndexEncryption("shared-group keychain read failed: " +
                                                 status_text(read.status));
  }
  const std::string decoded = text::to_utf8_lossy(read.data);
  const std::string_view key = text::trim_white_space(decoded);
  // Data that trims to nothing also counts as no key.
  if (key.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(key));
}

AppResult<void> SharedGroupKeychainAdapter::store_key(std::string_view account,
                                                      std::string_view key) {
  const platform::GenericPasswordItem item = item_for(account);
  platform::KeychainStatus status = keychain_->add_password(item, key);
  // Adding fails with a duplicate status when the item already exists. The update then replaces
  // its data, and the update's status decides the result.
  if (status == platform::kKeychainDuplicateItem) status = keychain_->update_password(item, key);
  if (status != platform::kKeychainSuccess) {
    return AppInfraError::CaptureIndexEncryption("shared-group keychain write failed: " +
                                                 status_text(status));
  }
  return {};
}

AppInfraError SharedGroupKeychainAdapter::missing_key_error(std::string_view account) {
  // When the group list cannot be read or lacks the shared group, the build is taken to lack the
  // entitlement.
  const auto groups = keychain_->application_groups();
  if (groups &&
      std::find(groups->begin(), groups->end(), kCaptureIndexAccessGroup) != groups->end()) {
    return AppInfraError::CaptureIndexEncryption("capture index key for " + std::string(account) +
                                                 " is missing from Keychain");
  }
  // clang-format off
  return AppInfraError::CaptureIndexEncryption("this build cannot access Zarvo's keychain group — set ZARVO_CAPTURE_INDEX_KEY_DIR or use a signed build");
  // clang-format on
}

}  // namespace zarvo::key_store
