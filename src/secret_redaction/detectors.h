// The ordered table of secret detectors and the detection pass that collects their matches:
// ten detectors over the whole text, then five label-anchored ones inside evidence windows.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "secret_redaction/evidence_windows.h"
#include "secret_redaction/regex_pattern.h"
#include "secret_redaction/secret_kind.h"

namespace zarvo::secret_redaction {

// One detector hit: byte offsets into the input text (end exclusive) and the detector's kind.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  SecretKind kind = SecretKind::API_KEY;
  // Set when [start, end) is not a hit but text the detector's engine stopped in before it could
  // tell whether a secret is there: it is redacted whatever it holds, so no filter drops it.
  bool engine_stopped = false;

  friend bool operator==(const Match&, const Match&) = default;
};

struct Detector {
  RegexPattern regex;
  SecretKind kind;
  // Set: runs only inside evidence windows. Clear: runs over the whole text.
  bool needs_evidence;
};

// The 15 detectors in table order, built on first use. Where two detectors match the same span,
// the earlier one's kind is the one that stays.
const std::vector<Detector>& DETECTORS();

// Runs `detector` and appends its matches in the order found. A whole-text detector runs over
// `text`. An evidence detector runs over each window's text alone, the window's ends standing for
// the text's ends, and its offsets are shifted back into `text`; with no window it is skipped.
// Where the engine stops on one of its limits, the text from the offset of the search it stopped
// in to the end of what it was searching (the window, or the whole text) is appended as one
// engine-stopped match of the detector's kind, after the matches found before it.
void collect_detector_matches(const Detector& detector, std::string_view text,
                              const std::vector<EvidenceWindow>& windows, std::vector<Match>& out);

// Runs every detector of DETECTORS() in table order, each through collect_detector_matches.
std::vector<Match> collect_matches(std::string_view text,
                                   const std::vector<EvidenceWindow>& windows);

}  // namespace zarvo::secret_redaction
