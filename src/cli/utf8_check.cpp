// UTF-8 validation over the text unit, with the texts of the JSON writer's errors.
#include "cli/utf8_check.h"

#include <cstdio>

#include "text/utf8_validity.h"

namespace zarvo {
namespace {

// Upper-case hex with a "0x" prefix, two digits wide: byte 0xC3 gives "0xC3".
std::string hex_byte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace

// A truncated sequence reports the last byte of the whole text. Any other fault reports the byte
// at its offset, for example "invalid UTF-8 byte at index 3: 0xFF".
std::optional<std::string> utf8_error(std::string_view text) {
  const auto fault = text::find_utf8_fault(text);
  if (!fault) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (fault->truncated) {
    return "incomplete UTF-8 string; last byte: " + hex_byte(byte(text.size() - 1));
  }
  const std::size_t at = fault->offending_byte;
  return "invalid UTF-8 byte at index " + std::to_string(at) + ": " + hex_byte(byte(at));
}

// Walks depth-first in stored order and returns the first error it finds. Each object key is
// checked before its value. Numbers, booleans and null hold no text and pass.
std::optional<std::string> tree_text_error(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return utf8_error(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      for (const auto& item : value) {
        if (auto error = tree_text_error(item)) return error;
      }
      return std::nullopt;
    case nlohmann::json::value_t::object:
      for (const auto& [key, item] : value.items()) {
        if (auto error = utf8_error(key)) return error;
        if (auto error = tree_text_error(item)) return error;
      }
      return std::nullopt;
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      return std::string("binary data has no text form");
    default:
      return std::nullopt;
  }
}

}  // namespace zarvo
