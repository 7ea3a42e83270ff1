// The number and string texts of the compact JSON that the recognition unit writes: numbers as the
// shortest text that reads back as the same value, strings escaped only where JSON requires it.
#pragma once

#include <string>
#include <string_view>

namespace zarvo {

// The shortest digits that read back as `value` at its own precision, as plain decimals within a
// width and in exponent form beyond it ("0.877", "1.0", "-0.0", "0.00001", "1e-7", "1.5e20").
// Plain whole values keep a fraction; a value that is not finite is "null".
// 64-bit: plain from four zeros after the point up to 16 integer digits.
std::string json_number_text(double value);
// 32-bit: plain from five zeros after the point up to 13 integer digits.
std::string json_number_text(float value);

// Appends `text` as a JSON string: quotation mark, reverse solidus and control characters are
// escaped, everything else is copied as UTF-8. False, with nothing appended, when `text` is not
// valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);

}  // namespace zarvo
