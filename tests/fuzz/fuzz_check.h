// The one way a fuzz target reports a broken property: the property's name and the input, printed
// on standard error, then abort(), which libFuzzer records as a crash with its reproducer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zarvo::fuzz {

// The bytes as a C string literal, so that a failing input can be pasted into a table test.
inline std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];  // three octal digits, so a following digit cannot join the escape
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void fail(std::string_view property, std::string_view input,
                              std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %.*s\ninput: %s\n%.*s\n",
               static_cast<int>(property.size()), property.data(), quoted(input).c_str(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, std::string_view property, std::string_view input,
                  std::string_view detail = {}) {
  if (!holds) fail(property, input, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zarvo::fuzz
