// The read-only store over the desktop app's user-context tables (activities, conclusions and
// their evidence), held by AppInfra as a pool pair.
#pragma once

#include "app_infra/db/store_pools.h"

namespace zarvo {

class UserContextStore {
 public:
  explicit UserContextStore(StorePools pools) : pools_(std::move(pools)) {}

  const StorePools& pools() const { return pools_; }

 private:
  StorePools pools_;
};

}  // namespace zarvo
