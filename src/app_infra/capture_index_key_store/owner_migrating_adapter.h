// The owner's key store: keys live in the shared keychain group, and a key still in the older
// store is copied there; the older item is deleted only after the database has opened.
#pragma once

#include <memory>

#include "app_infra/capture_index_key_store/key_store_adapter.h"

namespace zarvo::key_store {

class OwnerMigratingAdapter final : public CaptureIndexKeyStoreAdapter {
 public:
  OwnerMigratingAdapter(std::shared_ptr<CaptureIndexKeyStoreAdapter> shared_group,
                        std::shared_ptr<CaptureIndexKeyStoreAdapter> older)
      : shared_group_(std::move(shared_group)), older_(std::move(older)) {}

  // The shared group's key, or the older store's one, which is migrated when it can be read
  // back intact. Either way an older item left behind becomes pending for deletion.
  AppResult<std::optional<std::string>> load_key(std::string_view account) override;
  // The shared group, or the older store when the group refuses.
  AppResult<void> store_key(std::string_view account, std::string_view key) override;
  AppInfraError missing_key_error(std::string_view account) override;

  bool has_pending_account() const { return pending_account_.has_value(); }
  // Deletes the older item of the pending account, if any, leaving none pending. Failures are
  // logged only: the next launch tries again.
  void delete_old_item_after_open();

 private:
  std::shared_ptr<CaptureIndexKeyStoreAdapter> shared_group_;
  std::shared_ptr<CaptureIndexKeyStoreAdapter> older_;
  std::optional<std::string> pending_account_;
};

}  // namespace zarvo::key_store
