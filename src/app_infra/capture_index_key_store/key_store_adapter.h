// The interface every capture index key store offers. The account is always the index id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo::key_store {

// The keychain service under which capture index keys are kept.
inline constexpr std::string_view kCaptureIndexKeychainService = "app.zarvo.capture-index";
// The logging target of the key stores' records.
inline constexpr std::string_view kKeyResolutionLogTarget =
    "app_infra::capture_index_key_store::resolution";

class CaptureIndexKeyStoreAdapter {
 public:
  virtual ~CaptureIndexKeyStoreAdapter() = default;

  // The stored key, or none.
  virtual AppResult<std::optional<std::string>> load_key(std::string_view account) = 0;
  // Stores a new key for the account.
  virtual AppResult<void> store_key(std::string_view account, std::string_view key) = 0;
  // Removes the key; stores that never delete keep theirs and succeed.
  virtual AppResult<void> delete_key(std::string_view account);
  // What to report when an encrypted database has no key in this store.
  virtual AppInfraError missing_key_error(std::string_view account);
};

}  // namespace zarvo::key_store
