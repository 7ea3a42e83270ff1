// Names of unexpected JSON values for reader errors.
#include "capture_types/json_unexpected.h"

#include <array>
#include <charconv>

namespace zarvo {

namespace {

// Writes the double in std::to_chars's shortest round-trip form; written.ptr marks the end of the
// text placed in the buffer.
std::string float_text(double value) {
  std::array<char, 32> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), written.ptr);
}

}  // namespace

// Names the value by its JSON type, and scalars also carry their value, so the error shows what
// was read. For example, 5 gives "integer `5`" and 1.5 gives "floating point `1.5`". Signed and
// unsigned integers go through separate cases, so each prints in its own width.
std::string describe_unexpected_json(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::string:
      return "string \"" + value.get_ref<const std::string&>() + "\"";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    // The discarded marker that nlohmann leaves for values filtered out during parsing is named
    // like null.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "null";
    case nlohmann::json::value_t::binary:
      return "byte array";
  }
  return "value";
}

// Example: invalid_json_type(5, "string or map") gives "invalid type: integer `5`, expected string
// or map".
std::string invalid_json_type(const nlohmann::ordered_json& value, const std::string& expected) {
  return "invalid type: " + describe_unexpected_json(value) + ", expected " + expected;
}

}  // namespace zarvo
