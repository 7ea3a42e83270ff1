// Registration of the prebuilt sqlite-vec module as an automatic extension.
#include "app_infra/db/vec_extension.h"

#include <sqlite3.h>

#include <mutex>

extern "C" int sqlite3_vec_init(sqlite3* db, char** error_message, const sqlite3_api_routines* api);

namespace zarvo::db {

void register_vec0_auto_extension() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sqlite3_auto_extension takes the entry point as a plain function pointer.
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&sqlite3_vec_init));
  });
}

}  // namespace zarvo::db
