// The reader's key store: the shared keychain group first, then the older key store. A reader
// never moves keys between them.
#pragma once

#include <memory>

#include "app_infra/capture_index_key_store/key_store_adapter.h"

namespace zarvo::key_store {

class ReaderFallbackAdapter final : public CaptureIndexKeyStoreAdapter {
 public:
  ReaderFallbackAdapter(std::shared_ptr<CaptureIndexKeyStoreAdapter> shared_group,
                        std::shared_ptr<CaptureIndexKeyStoreAdapter> older)
      : shared_group_(std::move(shared_group)), older_(std::move(older)) {}

  // A failing shared group is logged and replaced by the older store's answer; when neither
  // holds a key, the shared group is asked once more and has the last word.
  AppResult<std::optional<std::string>> load_key(std::string_view account) override;
  // A reader stores a new key in the older store.
  AppResult<void> store_key(std::string_view account, std::string_view key) override;
  AppInfraError missing_key_error(std::string_view account) override;

 private:
  std::shared_ptr<CaptureIndexKeyStoreAdapter> shared_group_;
  std::shared_ptr<CaptureIndexKeyStoreAdapter> older_;
};

}  // namespace zarvo::key_store
