// The keychain of a build that holds no keychain-group entitlement.
#include "platform/group_keychain.h"

namespace zarvo::platform {

namespace {

// The item and data arguments are ignored; every result is fixed.
class UnentitledGroupKeychain final : public GroupKeychain {
 public:
  KeychainRead copy_password(const GenericPasswordItem&) override {
    return KeychainRead{kKeychainMissingEntitlement, {}};
  }
  KeychainStatus add_password(const GenericPasswordItem&, std::string_view) override {
    return kKeychainMissingEntitlement;
  }
  KeychainStatus update_password(const GenericPasswordItem&, std::string_view) override {
    return kKeychainMissingEntitlement;
  }
  std::optional<std::string> status_message(KeychainStatus status) override {
    // Only the missing-entitlement status has a text here; every other status, success included,
    // gets none.
    if (status == kKeychainMissingEntitlement) return "A required entitlement isn't present.";
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> application_groups() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<GroupKeychain> system_group_keychain() {
  // A function-local static is initialized once, safely across threads, so every caller shares
  // this one instance.
  static const std::shared_ptr<GroupKeychain> instance =
      std::make_shared<UnentitledGroupKeychain>();
  return instance;
}

}  // namespace zarvo::platform
