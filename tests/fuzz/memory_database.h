// One in-memory SQLite database per fuzz target, made on first use with the target's tables.
#pragma once

#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "sql/connection.h"

namespace zarvo::fuzz {

// The database, with `setup` run once when it is made; a failure ends the run.
inline sql::Connection& memory_database(const std::string& setup = {}) {
  static const std::unique_ptr<sql::Connection> db = [&setup] {
    sql::ConnectOptions options;
    options.path = ":memory:";
    options.create_if_missing = true;
    auto opened = sql::Connection::open(options);
    if (!opened) fail("the in-memory database opens", "");
    if (!setup.empty() && !(*opened)->execute_batch(setup)) fail("the tables are made", setup);
    return std::move(*opened);
  }();
  return *db;
}

}  // namespace zarvo::fuzz
