// The secret vault handle and the process-wide slot behind a read-write lock.
#include "app_infra/secret_vault.h"

#include <shared_mutex>

namespace zarvo {

namespace {
// Exclusive for installing, shared for reading the slot.
std::shared_mutex slot_lock;
// Function-local static, constructed on the first call.
std::optional<SecretVaultHandle>& slot() {
  static std::optional<SecretVaultHandle> instance;
  return instance;
}
}  // namespace

// Each build makes a new Shared with loaded false. Copies of the returned handle share its mutex
// and state.
SecretVaultHandle SecretVaultHandle::build(std::filesystem::path save_dir,
                                           std::shared_ptr<MasterKeySource> master_key_source) {
  auto shared = std::make_shared<Shared>();
  shared->inner.save_dir = std::move(save_dir);
  shared->inner.master_key_source = std::move(master_key_source);
  return SecretVaultHandle(std::move(shared));
}

std::filesystem::path SecretVaultHandle::save_dir() const {
  // Every accessor takes the per-vault mutex before reading inner.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->inner.save_dir;
}

bool SecretVaultHandle::secrets_loaded() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->inner.state.loaded;
}

void install_process_secret_vault_if_absent(const SecretVaultHandle& handle) {
  std::unique_lock<std::shared_mutex> lock(slot_lock);
  // The first installed handle wins; later calls leave the slot unchanged.
  if (!slot()) slot() = handle;
}

std::optional<SecretVaultHandle> process_secret_vault() {
  std::shared_lock<std::shared_mutex> lock(slot_lock);
  // Returns a copy of the optional, whose handle shares the installed Shared object.
  return slot();
}

}  // namespace zarvo
