// The search store of AppInfra: a pool pair on the opened capture index. The search itself and
// the lookups the broker makes are its operations.
#pragma once

#include "app_infra/db/store_pools.h"

namespace zarvo::search {

class SearchStore {
 public:
  explicit SearchStore(StorePools pools) : pools_(std::move(pools)) {}

  const StorePools& pools() const { return pools_; }

 private:
  StorePools pools_;
};

}  // namespace zarvo::search
