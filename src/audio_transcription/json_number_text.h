// JSON text of floating-point numbers in the form the stored payloads use: the shortest digits
// that read back as the same value, laid out as plain decimals within a width and in exponent form
// beyond it ("0.9", "1.0", "0.000123", "1e-7", "1.5e20"); a value that is not finite is null.
#pragma once

#include <string>

namespace zarvo::transcription {

// A 32-bit float: plain decimals up to 13 integer digits, down to five zeros after the point.
std::string json_f32_text(float value);
// A 64-bit float: plain decimals up to 16 integer digits, down to four zeros after the point.
std::string json_f64_text(double value);

}  // namespace zarvo::transcription
