// The default behaviour shared by key stores.
#include "app_infra/capture_index_key_store/key_store_adapter.h"

namespace zarvo::key_store {

// The account is ignored, nothing is removed, and success is returned.
AppResult<void> CaptureIndexKeyStoreAdapter::delete_key(std::string_view) { return {}; }

// The default message names the account, for example "capture index key for idx is missing"; a
// store may override it.
AppInfraError CaptureIndexKeyStoreAdapter::missing_key_error(std::string_view account) {
  return AppInfraError::CaptureIndexEncryption("capture index key for " + std::string(account) +
                                               " is missing");
}

}  // namespace zarvo::key_store
