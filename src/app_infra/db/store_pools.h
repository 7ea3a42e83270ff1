// The pool pair every store of AppInfra holds: handles on the Database's two pools. Copying a
// handle shares the pool and opens nothing.
#pragma once

#include "app_infra/db/database.h"
#include "sql/pool.h"

namespace zarvo {

struct StorePools {
  sql::Pool primary_pool;  // held, never queried
  sql::Pool read_pool;     // every query runs here

  static StorePools from(const Database& db) { return StorePools{db.primary_pool, db.read_pool}; }
};

}  // namespace zarvo
