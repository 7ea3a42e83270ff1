// The error texts of record reading, kept here as single literals.
#include "strict_json/json_record.h"

namespace zarvo::strict_json {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_length(std::size_t found, std::string_view expected, std::size_t fields) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected) +
         " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

}  // namespace zarvo::strict_json
