// The scalar texts of the TOON writer: keys, strings, numbers, booleans and null, with the
// format's quoting and escapes for the comma delimiter.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zarvo {

// A key or field name: bare when it is an identifier (letters, digits, "_" and "."; not starting
// with a digit or "."), else quoted and escaped.
std::string toon_key(std::string_view key);

// A string value: bare unless a reader would take it for something else (empty, blank-edged,
// true/false/null, number-like, structural characters, the comma, a leading "-" or "#").
std::string toon_string(std::string_view text);

// A number in canonical decimal form: no exponent from 1e-6 up to 1e21, no trailing zeros,
// integral values without a fraction, -0 as 0, non-finite values as null; outside that range the
// shortest exponent form ("1e-7", "1e+21").
std::string toon_number(double value);

// The text of a primitive JSON value (null, boolean, number or string).
std::string toon_primitive(const nlohmann::ordered_json& value);

}  // namespace zarvo
