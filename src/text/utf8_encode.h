// UTF-8 encoding of Unicode scalar values.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::text {

// Appends `c`, a Unicode scalar value, encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

std::string encode_utf8(std::u32string_view chars);

}  // namespace zarvo::text
