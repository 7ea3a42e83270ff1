// The shared keychain access group as the capture index key stores need it: read, add and update
// one generic-password item, the text of a status, and the task's application-group entitlement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::platform {

// A keychain status code; 0 is success.
using KeychainStatus = std::int32_t;
inline constexpr KeychainStatus kKeychainSuccess = 0;
inline constexpr KeychainStatus kKeychainDuplicateItem = -25299;
inline constexpr KeychainStatus kKeychainItemNotFound = -25300;
inline constexpr KeychainStatus kKeychainMissingEntitlement = -34018;

// One generic-password item of the data-protection keychain, named by service, account and
// access group.
struct GenericPasswordItem {
  std::string service;
  std::string account;
  std::string access_group;
};

struct KeychainRead {
  KeychainStatus status = kKeychainSuccess;
  // The item's data; meaningful only on success.
  std::string data;
};

class GroupKeychain {
 public:
  virtual ~GroupKeychain() = default;

  // Reads the item's data.
  virtual KeychainRead copy_password(const GenericPasswordItem& item) = 0;
  // Adds the item with `data`, readable after the first unlock of the device.
  virtual KeychainStatus add_password(const GenericPasswordItem& item, std::string_view data) = 0;
  // Replaces the data of an existing item.
  virtual KeychainStatus update_password(const GenericPasswordItem& item,
                                         std::string_view data) = 0;
  // The system's text for a status, when it has one.
  virtual std::optional<std::string> status_message(KeychainStatus status) = 0;
  // The string elements of the running task's application-groups entitlement; absent when the
  // task has no such entitlement or its value is not an array.
  virtual std::optional<std::vector<std::string>> application_groups() = 0;
};

// The keychain of this machine. Here no keychain group is reachable: the process behaves as a
// build without the keychain-group entitlement, so every item operation reports
// kKeychainMissingEntitlement and the task has no application groups.
std::shared_ptr<GroupKeychain> system_group_keychain();

}  // namespace zarvo::platform
