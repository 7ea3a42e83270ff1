// Filter expressions and the placeholder checks, applied to the matched text alone.
#include "secret_redaction/redaction_filters.h"

#include <algorithm>
#include <array>

namespace zarvo::secret_redaction {
namespace {

std::string_view matched_text(std::string_view text, const Match& match) {
  return text.substr(match.start, match.end - match.start);
}

// Credentials in connection strings and URLs that are documentation defaults, not secrets. The
// last one contains the others; all are kept so that the list reads as the forms it stands for.
constexpr std::array<std::string_view, 4> kPlaceholderCredentials = {
    "://user:password@", "://default:password@", ":password@", "password@"};

}  // namespace

// The placeholder expression is only asked whether it matches anywhere, which lets its first
// alternative, an angle-bracketed label naming a key, token, secret or password, be written so that
// it runs in linear time on long matches full of '<':
// - it starts only at the text's start or at a '>' and moves to the first '<' after it. A label
//   exists somewhere exactly when one exists from that first '<', since both end at the same '>';
// - it stops at the first keyword inside the brackets (atomic group). From any later keyword the
//   rest reaches the same '>' and the same following character, so it would fail the same way.
const RegexPattern& PLACEHOLDER_SECRET_VALUE() {
  static const RegexPattern pattern(
      R"((?i)(?:(?:^|>)[^<>]*<(?>[^>]*?(?:key|token|secret|password))[^>]*>|your[-_ ]?(?:api[-_ ]?)?(?:key|token|secret|password)|changeme|change[-_ ]?me|example)(?:[/?#&@\s'"]|$))");
  return pattern;
}

const RegexPattern& NON_SECRET_DIAGNOSTIC_TEXT() {
  static const RegexPattern pattern(R"((?i)secret-redaction-v\d+\b)");
  return pattern;
}

bool is_non_secret_diagnostic_match(std::string_view text, const Match& match) {
  return NON_SECRET_DIAGNOSTIC_TEXT().matches_anywhere(matched_text(text, match));
}

bool is_placeholder_match(std::string_view text, const Match& match) {
  const std::string_view value = matched_text(text, match);
  if (PLACEHOLDER_SECRET_VALUE().matches_anywhere(value)) return true;
  if (std::any_of(kPlaceholderCredentials.begin(), kPlaceholderCredentials.end(),
                  [value](std::string_view credential) {
                    return value.find(credential) != std::string_view::npos;
                  })) {
    return true;
  }
  // A password label followed by a bare word ("password reset", "password manager") is prose.
  if (match.kind == SecretKind::PASSWORD) {
    return value.find_first_of(":=0123456789") == std::string_view::npos;
  }
  return false;
}

}  // namespace zarvo::secret_redaction
