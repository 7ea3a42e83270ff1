// The reader's lookup order over the shared group and the older key store.
#include "app_infra/capture_index_key_store/reader_fallback_adapter.h"

#include "capture_runtime/logging.h"

namespace zarvo::key_store {

AppResult<std::optional<std::string>> ReaderFallbackAdapter::load_key(std::string_view account) {
  auto shared = shared_group_->load_key(account);
  if (!shared) {
    logging::emit(logging::Level::Warn, kKeyResolutionLogTarget,
                  "capture-index-key: shared group unavailable for reader (" +
                      shared.error().message() + "); falling back to old key store");
    return older_->load_key(account);
  }
  // A key found in the shared group is taken without looking at the older store.
  if (*shared) return shared;
  auto older = older_->load_key(account);
  // An error or a key from the older store is final.
  if (!older || *older) return older;
  // Neither store had a key, so this second answer (a key, none, or an error) is returned as it
  // is.
  return shared_group_->load_key(account);
}

// Writes never touch the shared group.
AppResult<void> ReaderFallbackAdapter::store_key(std::string_view account, std::string_view key) {
  return older_->store_key(account, key);
}

AppInfraError ReaderFallbackAdapter::missing_key_error(std::string_view account) {
  return shared_group_->missing_key_error(account);
}

}  // namespace zarvo::key_store
