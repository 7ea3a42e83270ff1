// In-memory stand-ins for the keychain group and for a key store, which answer as each test
// scripts them and record what they were asked.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/capture_index_key_store/key_store_adapter.h"
#include "platform/group_keychain.h"

namespace zarvo::key_store::testing {

// A keychain group holding items by account.
class FakeGroupKeychain : public platform::GroupKeychain {
 public:
  std::map<std::string, std::string> items;
  // When set, every read answers this status instead of looking at `items`.
  std::optional<platform::KeychainStatus> read_status;
  // When set, every add (or update) answers this status and changes nothing.
  std::optional<platform::KeychainStatus> add_status;
  std::optional<platform::KeychainStatus> update_status;
  std::map<platform::KeychainStatus, std::string> messages;
  std::optional<std::vector<std::string>> groups;
  std::vector<std::string> calls;
  std::vector<platform::GenericPasswordItem> asked;

  platform::KeychainRead copy_password(const platform::GenericPasswordItem& item) override {
    calls.push_back("copy");
    asked.push_back(item);
    if (read_status) return {*read_status, {}};
    auto found = items.find(item.account);
    if (found == items.end()) return {platform::kKeychainItemNotFound, {}};
    return {platform::kKeychainSuccess, found->second};
  }
  platform::KeychainStatus add_password(const platform::GenericPasswordItem& item,
                                        std::string_view data) override {
    calls.push_back("add " + std::string(data));
    asked.push_back(item);
    if (add_status) return *add_status;
    if (items.contains(item.account)) return platform::kKeychainDuplicateItem;
    items[item.account] = data;
    return platform::kKeychainSuccess;
  }
  platform::KeychainStatus update_password(const platform::GenericPasswordItem& item,
                                           std::string_view data) override {
    calls.push_back("update " + std::string(data));
    asked.push_back(item);
    if (update_status) return *update_status;
    items[item.account] = data;
    return platform::kKeychainSuccess;
  }
  std::optional<std::string> status_message(platform::KeychainStatus status) override {
    auto found = messages.find(status);
    if (found == messages.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::vector<std::string>> application_groups() override { return groups; }
};

using LoadAnswer = AppResult<std::optional<std::string>>;

inline LoadAnswer key(std::string text) { return std::optional<std::string>(std::move(text)); }
inline LoadAnswer no_key() { return std::optional<std::string>(); }
inline LoadAnswer load_failure(std::string text) {
  return AppInfraError::CaptureIndexEncryption(std::move(text));
}

// A key store whose load answers are given in order (the last one repeats).
class FakeKeyStore : public CaptureIndexKeyStoreAdapter {
 public:
  explicit FakeKeyStore(std::vector<LoadAnswer> loads = {no_key()}) : loads_(std::move(loads)) {}

  AppResult<void> store_answer;
  AppResult<void> delete_answer;
  std::vector<std::string> calls;

  AppResult<std::optional<std::string>> load_key(std::string_view account) override {
    calls.push_back("load " + std::string(account));
    const std::size_t index = std::min(load_count_++, loads_.size() - 1);
    return loads_[index];
  }
  AppResult<void> store_key(std::string_view account, std::string_view key_text) override {
    calls.push_back("store " + std::string(account) + " " + std::string(key_text));
    return store_answer;
  }
  AppResult<void> delete_key(std::string_view account) override {
    calls.push_back("delete " + std::string(account));
    return delete_answer;
  }
  AppInfraError missing_key_error(std::string_view account) override {
    return AppInfraError::Plain("missing " + std::string(account));
  }
  std::size_t load_count() const { return load_count_; }

 private:
  std::vector<LoadAnswer> loads_;
  std::size_t load_count_ = 0;
};

// The answer as one comparable text: "key:<k>", "none" or "error:<message>".
inline std::string describe(const LoadAnswer& answer) {
  if (!answer) return "error:" + answer.error().message();
  if (!*answer) return "none";
  return "key:" + **answer;
}

inline std::string describe(const AppResult<void>& answer) {
  return answer ? "ok" : "error:" + answer.error().message();
}

}  // namespace zarvo::key_store::testing
