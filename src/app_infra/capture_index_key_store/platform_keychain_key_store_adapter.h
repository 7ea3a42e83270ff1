// The older key store: a generic-password item in the user's default keychain, handled only
// through the system's security tool run as a child process.
#pragma once

#include <filesystem>

#include "app_infra/capture_index_key_store/key_store_adapter.h"

namespace zarvo::key_store {

inline constexpr std::string_view kSecurityToolPath = "/usr/bin/security";

class PlatformKeychainCaptureIndexKeyStoreAdapter final : public CaptureIndexKeyStoreAdapter {
 public:
  explicit PlatformKeychainCaptureIndexKeyStoreAdapter(
      std::filesystem::path tool = std::filesystem::path(kSecurityToolPath))
      : tool_(std::move(tool)) {}

  // A non-zero exit of the tool means no key.
  AppResult<std::optional<std::string>> load_key(std::string_view account) override;
  // The key goes to the tool's interactive mode on standard input, never among its arguments.
  AppResult<void> store_key(std::string_view account, std::string_view key) override;
  AppResult<void> delete_key(std::string_view account) override;

 private:
  std::filesystem::path tool_;
};

}  // namespace zarvo::key_store
