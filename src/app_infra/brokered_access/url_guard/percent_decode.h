// Percent-decoding as the URL guard needs it, for hosts before IDNA mapping and for path pieces
// before the token test.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::url_guard {

// Every "%" followed by two hexadecimal digits becomes that byte; every other byte, including a
// "%" not followed by two hexadecimal digits, stays. The result may be ill-formed UTF-8.
std::string percent_decode(std::string_view text);

// The value of an ASCII hexadecimal digit, or -1.
int hex_digit_value(int c);

}  // namespace zarvo::url_guard
