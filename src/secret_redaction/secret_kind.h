// The kinds of secret the redactor recognises and the fixed marker text that replaces a secret of
// each kind, for example "[REDACTED_SECRET: ACCESS_TOKEN]".
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvo::secret_redaction {

// Stored in one byte; the numeric values 0 to 6 follow the declaration order.
enum class SecretKind : std::uint8_t {
  API_KEY,
  ACCESS_TOKEN,
  PRIVATE_KEY,
  PASSWORD,
  AUTH_CODE,
  CONNECTION_STRING,
  SEED_SECRET,
};

// "[REDACTED_SECRET: " + the kind's name + "]".
std::string_view secret_kind_marker(SecretKind kind);

}  // namespace zarvo::secret_redaction
