// The handle on the process's secret vault that every AppInfra builds, and the process-wide slot
// that keeps the first one built. Nothing in this program reads secrets from it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// Where the vault's master key would come from; no caller of this program supplies one.
class MasterKeySource {
 public:
  virtual ~MasterKeySource() = default;
};

class SecretVaultHandle {
 public:
  static SecretVaultHandle build(std::filesystem::path save_dir,
                                 std::shared_ptr<MasterKeySource> master_key_source);

  std::filesystem::path save_dir() const;
  bool secrets_loaded() const;

 private:
  struct VaultState {
    bool loaded = false;  // starts empty: no secrets loaded
  };
  struct HandleInner {
    std::filesystem::path save_dir;
    VaultState state;
    std::shared_ptr<MasterKeySource> master_key_source;
  };
  struct Shared {
    mutable std::mutex mutex;
    HandleInner inner;
  };
  explicit SecretVaultHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

// Stores a copy of the handle in the process-wide slot unless one is there already.
void install_process_secret_vault_if_absent(const SecretVaultHandle& handle);
// The handle in the process-wide slot, if any.
std::optional<SecretVaultHandle> process_secret_vault();

}  // namespace zarvo
