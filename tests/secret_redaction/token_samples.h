// Builders for token-shaped test strings. Tokens are assembled at run time from split pieces so
// that no source file holds a literal that secret scanners would flag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "secret_redaction/secret_kind.h"

namespace zarvo::secret_redaction::samples {

// `n` characters cycling through letters of both cases and digits. The cycle holds none of the
// evidence keywords, so it opens no window by itself.
inline std::string alnum(std::size_t n) {
  constexpr std::string_view kCycle = "Qx7Lm2Vb9Zr4";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kCycle[i % kCycle.size()];
  return out;
}

inline std::string upper_alnum(std::size_t n) {
  constexpr std::string_view kCycle = "QX7LM2VB9ZR4";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kCycle[i % kCycle.size()];
  return out;
}

inline std::string digits(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + (i + 1) % 10);
  return out;
}

inline std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// PEM armour lines of a private key; `form` is "", "RSA ", "EC ", "OPENSSH " or "DSA ".
inline std::string pem_begin(std::string_view form) {
  return std::string("-----") + "BEGIN " + std::string(form) + "PRIVATE" + " KEY-----";
}
inline std::string pem_end(std::string_view form) {
  return std::string("-----") + "END " + std::string(form) + "PRIVATE" + " KEY-----";
}

inline std::string marker(SecretKind kind) { return std::string(secret_kind_marker(kind)); }

}  // namespace zarvo::secret_redaction::samples
