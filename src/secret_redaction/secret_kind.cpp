// Markers of the secret kinds, kept as literals so that each marker can be found as written.
#include "secret_redaction/secret_kind.h"

namespace zarvo::secret_redaction {

std::string_view secret_kind_marker(SecretKind kind) {
  switch (kind) {
    case SecretKind::API_KEY:
      return "[REDACTED_SECRET: API_KEY]";
    case SecretKind::ACCESS_TOKEN:
      return "[REDACTED_SECRET: ACCESS_TOKEN]";
    case SecretKind::PRIVATE_KEY:
      return "[REDACTED_SECRET: PRIVATE_KEY]";
    case SecretKind::PASSWORD:
      return "[REDACTED_SECRET: PASSWORD]";
    case SecretKind::AUTH_CODE:
      return "[REDACTED_SECRET: AUTH_CODE]";
    case SecretKind::CONNECTION_STRING:
      return "[REDACTED_SECRET: CONNECTION_STRING]";
    case SecretKind::SEED_SECRET:
      return "[REDACTED_SECRET: SEED_SECRET]";
  }
  return "[REDACTED_SECRET: API_KEY]";  // unreachable: every enumerator is handled above
}

}  // namespace zarvo::secret_redaction
