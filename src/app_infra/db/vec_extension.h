// Makes the vec0 virtual-table module available on every SQLite connection of the process.
#pragma once

namespace zarvo::db {

// Registers sqlite-vec's entry point as an SQLite automatic extension, once per process (safe
// against concurrent first calls). The engine's result code is not examined.
void register_vec0_auto_extension();

}  // namespace zarvo::db
