// Number and string texts of the compact JSON the recognition unit writes.
#include "ocr/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// Lays out the shortest round-trip digits of `value` (std::to_chars in scientific form gives them)
// as plain decimals when the decimal exponent lies in [min_exponent, max_exponent].
template <class Float>
std::string shortest_text(Float value, int min_exponent, int max_exponent) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buffer{};
  // Scientific form without a precision yields the shortest digits that read back as the same
  // value.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer.data(),
                                    static_cast<std::size_t>(written.ptr - buffer.data()));
  const bool negative = scientific.front() == '-';
  const std::size_t e = scientific.find('e');
  std::string digits;
  // The mantissa digits without sign or point: 0.877 is "8.77e-01", giving digits "877" and
  // exponent -1.
  for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars does not accept a leading '+', so it is skipped.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  std::string text = negative ? "-" : "";
  // Outside the plain range: a double 1e-7 (exponent -7, below -5) gives "1e-7", and 1.5e20 gives
  // "1.5e20".
  if (exponent < min_exponent || exponent > max_exponent) {
    text += digits.front();
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "e" + std::to_string(exponent);
  }
  // Exponent -1 with digits "877" gives "0.877"; exponent -5 with digit "1" gives "0.00001".
  if (exponent < 0)
    return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent + 1);
  // Whole values keep ".0": 150 has digits "15" and exponent 2, so three integer places and
  // "150.0".
  if (digits.size() <= whole) return text + digits + std::string(whole - digits.size(), '0') + ".0";
  return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace

std::string json_number_text(double value) { return shortest_text(value, -5, 15); }
std::string json_number_text(float value) { return shortest_text(value, -6, 12); }

bool append_json_string(std::string& out, std::string_view text) {
  // Checked before anything is written, so nothing is appended on failure.
  if (text::find_utf8_fault(text)) return false;
  constexpr std::string_view kHex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return true;
}

}  // namespace zarvo
