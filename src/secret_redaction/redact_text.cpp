// The redaction pass: evidence windows, detection, filters, overlap resolution and the output
// with its marker spans.
#include "secret_redaction/redact_text.h"

#include <utility>

#include "secret_redaction/detectors.h"
#include "secret_redaction/evidence_windows.h"
#include "secret_redaction/match_resolution.h"
#include "secret_redaction/matchable_text.h"
#include "secret_redaction/redaction_filters.h"

namespace zarvo::secret_redaction {

RedactionOutcome redact_text(std::string_view input) {
  const MatchableText matchable(input);
  const std::string_view text = matchable.text();

  // Windows and matches are both computed on the repaired text, so every match offset points into
  // text, not input.
  std::vector<Match> matches = collect_matches(text, evidence_windows(text));
  // Engine-stopped spans bypass both filters, so undecided text is redacted whatever it holds.
  std::erase_if(matches, [text](const Match& match) {
    return !match.engine_stopped &&
           (is_non_secret_diagnostic_match(text, match) || is_placeholder_match(text, match));
  });
  const std::vector<Match> kept = order_and_resolve_matches(std::move(matches));

  RedactionOutcome outcome;
  outcome.text.reserve(input.size());
  outcome.spans.reserve(kept.size());
  std::size_t cursor = 0;
  for (const Match& match : kept) {
    // Offsets are mapped back so that the copied stretches keep the input's own bytes, invalid
    // ones included.
    const std::size_t start = matchable.input_offset(match.start);
    outcome.text.append(input.substr(cursor, start - cursor));
    const std::string_view marker = secret_kind_marker(match.kind);
    // The span is taken from the output size before the marker is appended, so it points into the
    // redacted text.
    outcome.spans.push_back(
        RedactedSpan{outcome.text.size(), outcome.text.size() + marker.size(), match.kind});
    outcome.text.append(marker);
    // Kept matches are ascending and disjoint, so the cursor never passes the next match's start.
    cursor = matchable.input_offset(match.end);
  }
  outcome.text.append(input.substr(cursor));
  outcome.detector_version = std::string(kSecretRedactionVersion);
  return outcome;
}

RedactionOutcome redact_searchable_text(std::string_view text) { return redact_text(text); }

}  // namespace zarvo::secret_redaction
