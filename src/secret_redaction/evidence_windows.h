// Evidence windows: the stretches of text around keyword occurrences ("password", "token", ...)
// inside which the label-anchored detectors run. Windows reach 257 characters before and 256
// characters after each occurrence and are merged where they overlap or touch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "secret_redaction/regex_pattern.h"

namespace zarvo::secret_redaction {

// Characters (Unicode scalar values) a window reaches before an occurrence's first character and
// after its last one.
inline constexpr std::size_t kEvidenceCharsBefore = 257;
inline constexpr std::size_t kEvidenceCharsAfter = 256;

// A pair of byte offsets into the text, end exclusive; both lie on character boundaries.
using EvidenceWindow = ByteRange;

// Finds keyword occurrences anywhere, not only at word boundaries ("monkey" holds "key"), with
// ASCII letters compared case-insensitively.
class KeywordMatcher {
 public:
  static constexpr std::size_t kMaxKeywords = 32;
  static constexpr std::size_t kSuffixBuckets = 4096;

  // `keywords` are in lower case, each at least three bytes long; at most kMaxKeywords.
  explicit KeywordMatcher(const std::vector<std::string_view>& keywords);

  // The occurrence that ends first among those starting at or after `from`, if any.
  std::optional<ByteRange> next_occurrence(std::string_view text, std::size_t from) const;

 private:
  std::vector<std::string_view> keywords_;
  // For each hash bucket of a three-byte suffix (ASCII letters folded to lower case), the keywords
  // whose last three bytes fall into it, as a bit set over keyword positions. Every keyword has at
  // least three bytes; a bucket only nominates candidates, which are then compared in full.
  std::array<std::uint32_t, kSuffixBuckets> ending_in_{};
};

// The matcher over the 18 evidence keywords, built on first use.
const KeywordMatcher& EVIDENCE_PREFILTER();

// The merged windows of `text` (valid UTF-8), ascending and disjoint. Occurrences are taken left
// to right without overlap, each search resuming after the previous occurrence's end.
std::vector<EvidenceWindow> evidence_windows(std::string_view text);

}  // namespace zarvo::secret_redaction
