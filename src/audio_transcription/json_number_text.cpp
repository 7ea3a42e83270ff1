// Lays out the shortest round-trip digits of a float as payload JSON.
#include "audio_transcription/json_number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace zarvo::transcription {

namespace {

// `max_integer_digits` bounds the plain form above the point; `min_point_exponent` is the
// exclusive lower bound of the decimal exponent (the digits' position) written as "0.000...".
template <class Float>
std::string shortest_text(Float value, int max_integer_digits, int min_point_exponent) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";

  // Scientific form "d.ddde±xx" carries the shortest digits and the exponent of the first one.
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), written.ptr);
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // 10^(point-1) <= value < 10^point
  const int zeros = point - length;
  if (zeros >= 0 && point <= max_integer_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(zeros), '0');
    out += ".0";
  } else if (point > 0 && point <= max_integer_digits) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > min_point_exponent && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace

std::string json_f32_text(float value) { return shortest_text(value, 13, -6); }

std::string json_f64_text(double value) { return shortest_text(value, 16, -5); }

}  // namespace zarvo::transcription
