// The capture index key as a generic-password item in the shared keychain access group, which
// the capturing app and this program can both read when the build is entitled to the group.
#pragma once

#include <memory>

#include "app_infra/capture_index_key_store/key_store_adapter.h"
#include "platform/group_keychain.h"

namespace zarvo::key_store {

inline constexpr std::string_view kCaptureIndexAccessGroup = "KX4TQ8WZ2N.app.zarvo.capture-index";

class SharedGroupKeychainAdapter final : public CaptureIndexKeyStoreAdapter {
 public:
  explicit SharedGroupKeychainAdapter(std::shared_ptr<platform::GroupKeychain> keychain)
      : keychain_(std::move(keychain)) {}

  // The item's data, trimmed; an empty or missing item is no key.
  AppResult<std::optional<std::string>> load_key(std::string_view account) override;
  // Adds the item, or updates its data when it exists already.
  AppResult<void> store_key(std::string_view account, std::string_view key) override;
  // Tells a build entitled to the group (the key is missing) from one that is not.
  AppInfraError missing_key_error(std::string_view account) override;

 private:
  std::string status_text(platform::KeychainStatus status);

  std::shared_ptr<platform::GroupKeychain> keychain_;
};

}  // namespace zarvo::key_store
