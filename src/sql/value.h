// A value read from or bound to SQLite, tagged by its storage class.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zarvo::sql {

using Blob = std::vector<std::uint8_t>;
struct Null {
  bool operator==(const Null&) const = default;
};

// The alternatives follow SQLite's five storage classes: NULL, INTEGER, REAL, TEXT, BLOB.
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// The storage-class name of a value ("NULL", "INTEGER", "REAL", "TEXT" or "BLOB").
const char* storage_class_name(const Value& value);

}  // namespace zarvo::sql
