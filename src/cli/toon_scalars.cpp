// Scalar texts of the TOON writer. The writer always uses the comma as both the document and the
// active delimiter, so one quoting rule serves object values, inline arrays and table cells.
#include "cli/toon_scalars.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zarvo {
namespace {

// Letter and digit tests are ASCII only, so any byte of a multi-byte UTF-8 sequence counts as
// neither, and toon_key quotes every key that holds non-ASCII text.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The number-like texts that must stay strings: [+-]?digits(.digits)?(e[+-]?digits)?, any case.
bool looks_numeric(std::string_view text) {
  // Scans an optional sign, required digits, an optional fraction that needs digits after the dot,
  // and an optional exponent with an optional sign and required digits, then accepts only if the
  // scan reached the end: "-1.5e3" matches, while "1.", ".5", "1e" and "12a" do not.
  std::size_t i = 0;
  // Moves i past a run of digits and reports whether at least one digit was consumed.
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// Any single hit quotes the whole value. The leading "-" test also catches non-numeric texts such
// as "-x", and every byte below 0x20, a newline for example, forces quoting so that quoted() can
// escape it.
bool needs_quotes(std::string_view text) {
  if (text.empty()) return true;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(text.front()) || blank(text.back())) return true;
  if (text == "true" || text == "false" || text == "null") return true;
  if (looks_numeric(text)) return true;
  if (text.front() == '-' || text.front() == '#') return true;
  for (const char c : text) {
    // Bytes from 0x80 up pass this test once read as unsigned, so UTF-8 text can stay bare.
    if (static_cast<unsigned char>(c) < 0x20) return true;
    switch (c) {
      case ':':
      case '"':
      case '\\':
      case '[':
      case ']':
      case '{':
      case '}':
      case ',':
        return true;
      default:
        break;
    }
  }
  return false;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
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
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// A key is bare only when its first character is an ASCII letter or "_" and every later one is a
// letter, digit, "_" or "."; the loop stops at the first failure. "a.b_1" stays bare, while "1a",
// "a-b" and the empty key are quoted.
std::string toon_key(std::string_view key) {
  bool bare = !key.empty() && (is_alpha(key.front()) || key.front() == '_');
  for (std::size_t i = 1; bare && i < key.size(); ++i) {
    const char c = key[i];
    bare = is_alpha(c) || is_digit(c) || c == '_' || c == '.';
  }
  return bare ? std::string(key) : quoted(key);
}

std::string toon_string(std::string_view text) {
  return needs_quotes(text) ? quoted(text) : std::string(text);
}

std::string toon_number(double value) {
  if (!std::isfinite(value)) return "null";
  // -0 compares equal to 0, so both print as "0".
  if (value == 0) return "0";  // also -0
  // The shortest digits that read back as `value`, as d.ddde±x.
  char buffer[64];
  // Scientific format without a precision gives the shortest digits that round-trip, so 1234.5
  // becomes "1.2345e+03".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";  // a 64-byte buffer always suffices
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // Drops the sign and the dot to get the bare digits and parses the exponent after "e":
  // "-1.2345e+03" gives digits "12345" and exponent 3.
  const bool negative = text.front() == '-';
  const auto e = text.find('e');
  std::string digits;
  for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  const double magnitude = std::fabs(value);
  // Outside [1e-6, 1e21) the exponent form is rebuilt without leading zeros in the exponent: 1e-7
  // gives "1e-7" and 1.5e21 gives "1.5e+21".
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return out;
  }
  // Value = 0.d1d2…dk × 10^(exponent + 1): place the decimal point after exponent + 1 digits.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // 0.00012 has digits "12" and exponent -4, so point is -3 and the text is "0.000" followed by
  // "12". 1200 has digits "12" and point 4, giving "1200". 1234.5 has point 4, which splits
  // "12345" into "1234.5".
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Integers print through std::to_string, which keeps their full 64-bit value; only floats go
// through toon_number. Null, arrays, objects and binary all fall to "null" here.
std::string toon_primitive(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return toon_number(value.get<double>());
    case nlohmann::json::value_t::string:
      return toon_string(value.get_ref<const std::string&>());
    default:
      return "null";
  }
}

}  // namespace zarvo
