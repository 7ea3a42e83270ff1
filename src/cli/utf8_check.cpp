// UTF-8 validation by the well-formed byte sequences of the Unicode standard (table 3-7).
#include "cli/utf8_check.h"

#include <cstdio>

namespace zarvo {
namespace {

std::string hex_byte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;  // no overlong forms
      if (lead == 0xED) second_max = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;  // no overlong forms
      if (lead == 0xF4) second_max = 0x8F;  // nothing above U+10FFFF
    } else {
      return "invalid UTF-8 byte at index " + std::to_string(i) + ": " + hex_byte(lead);
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= size) {
        return "incomplete UTF-8 string; last byte: " + hex_byte(bytes[size - 1]);
      }
      const unsigned char next = bytes[i + k];
      const unsigned char min = k == 1 ? second_min : 0x80;
      const unsigned char max = k == 1 ? second_max : 0xBF;
      if (next < min || next > max) {
        return "invalid UTF-8 byte at index " + std::to_string(i + k) + ": " + hex_byte(next);
      }
    }
    i += length;
  }
  return std::nullopt;
}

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
