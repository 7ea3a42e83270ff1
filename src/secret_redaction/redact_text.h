// The secret redactor: replaces credentials and similar secrets in a text by markers that name
// their kind, e.g. "[REDACTED_SECRET: ACCESS_TOKEN]". A pure function of its input.
//
// Positions: every offset here is a byte offset into UTF-8 text, end exclusive. Spans point into
// the redacted text, not the input. Evidence windows are sized in characters (Unicode scalar
// values). Input that is not valid UTF-8 is accepted: for matching, each byte that does not begin a
// well-formed sequence reads as one U+FFFD, and the output copies those bytes through unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "secret_redaction/secret_kind.h"

namespace zarvo::secret_redaction {

inline constexpr std::string_view kSecretRedactionVersion = "secret-redaction-v2";

// One marker in the redacted text: [start, end) are byte offsets into RedactionOutcome::text.
struct RedactedSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  SecretKind kind = SecretKind::API_KEY;

  friend bool operator==(const RedactedSpan&, const RedactedSpan&) = default;
};

struct RedactionOutcome {
  std::string text;
  // Ascending and free of overlap.
  std::vector<RedactedSpan> spans;
  // Always kSecretRedactionVersion.
  std::string detector_version;
};

// Never fails and keeps nothing between calls; safe to call from several threads at once. Where
// the expression engine stops on one of its limits, the text a detector was left to search, from
// the search it stopped in to the end of its window or of the text, is redacted as that detector's
// kind: an undecided text is never returned in clear.
RedactionOutcome redact_text(std::string_view text);

// The same operation under a second name.
RedactionOutcome redact_searchable_text(std::string_view text);

}  // namespace zarvo::secret_redaction
