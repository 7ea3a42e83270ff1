// The evidence keyword scan and the character-counted windows around its occurrences.
#include "secret_redaction/evidence_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text/utf8_step.h"

namespace zarvo::secret_redaction {
namespace {

unsigned char fold_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::size_t suffix_bucket(unsigned char a, unsigned char b, unsigned char c) {
  return ((std::size_t{a} * 961) + (std::size_t{b} * 31) + c) % KeywordMatcher::kSuffixBuckets;
}

bool equals_folded(std::string_view text, std::string_view lower_keyword) {
  for (std::size_t i = 0; i < lower_keyword.size(); ++i) {
    if (fold_ascii(text[i]) != static_cast<unsigned char>(lower_keyword[i])) return false;
  }
  return true;
}

// A position in the text that only moves forward, with the number of characters before it.
// Windows are built from two of these so that the whole pass stays linear in the text's length.
struct CharCursor {
  std::string_view text;
  std::size_t byte = 0;
  std::size_t chars = 0;

  // Moves to character index `target`, or to the end of the text when it has fewer characters.
  void advance_to_char(std::size_t target) {
    while (chars < target && byte < text.size()) {
      ++byte;
      while (byte < text.size() && text::is_utf8_trail_byte(text[byte])) ++byte;
      ++chars;
    }
  }

  // Moves to byte offset `target`, a character boundary at or after the cursor.
  void advance_to_byte(std::size_t target) {
    for (; byte < target; ++byte) {
      if (!text::is_utf8_trail_byte(text[byte])) ++chars;
    }
  }
};

}  // namespace

KeywordMatcher::KeywordMatcher(const std::vector<std::string_view>& keywords)
    : keywords_(keywords) {
  const auto usable = [](std::string_view keyword) {
    return keyword.size() >= 3 && std::none_of(keyword.begin(), keyword.end(), [](char c) {
             return fold_ascii(c) != static_cast<unsigned char>(c);
           });
  };
  if (keywords_.size() > kMaxKeywords || !std::all_of(keywords_.begin(), keywords_.end(), usable)) {
    std::fputs("redaction evidence prefilter should compile\n", stderr);
    std::abort();
  }
  for (std::size_t i = 0; i < keywords_.size(); ++i) {
    const std::string_view keyword = keywords_[i];
    const std::size_t n = keyword.size();
    ending_in_[suffix_bucket(fold_ascii(keyword[n - 3]), fold_ascii(keyword[n - 2]),
                             fold_ascii(keyword[n - 1]))] |= std::uint32_t{1} << i;
  }
}

std::optional<ByteRange> KeywordMatcher::next_occurrence(std::string_view text,
                                                         std::size_t from) const {
  if (text.size() < from + 3) return std::nullopt;
  unsigned char a = 0;
  unsigned char b = fold_ascii(text[from]);
  unsigned char c = fold_ascii(text[from + 1]);
  for (std::size_t end = from + 3; end <= text.size(); ++end) {
    a = b;
    b = c;
    c = fold_ascii(text[end - 1]);
    std::uint32_t candidates = ending_in_[suffix_bucket(a, b, c)];
    // Where several keywords end at the same place, the one listed first is reported.
    for (std::size_t i = 0; candidates != 0; ++i, candidates >>= 1) {
      if ((candidates & 1U) == 0) continue;
      const std::string_view keyword = keywords_[i];
      if (keyword.size() > end - from) continue;
      const std::size_t start = end - keyword.size();
      if (equals_folded(text.substr(start, keyword.size()), keyword)) return ByteRange{start, end};
    }
  }
  return std::nullopt;
}

const KeywordMatcher& EVIDENCE_PREFILTER() {
  static const KeywordMatcher matcher({"api", "key", "token", "bearer", "secret", "password",
                                       "passwd", "pwd", "client", "webhook", "otp", "mfa", "2fa",
                                       "verification", "auth", "seed", "mnemonic", "recovery"});
  return matcher;
}

std::vector<EvidenceWindow> evidence_windows(std::string_view text) {
  std::vector<EvidenceWindow> merged;
  CharCursor scan{text};
  CharCursor window_start{text};
  CharCursor window_end{text};
  std::size_t from = 0;
  while (const auto occurrence = EVIDENCE_PREFILTER().next_occurrence(text, from)) {
    from = occurrence->end;
    scan.advance_to_byte(occurrence->start);
    const std::size_t first_char = scan.chars;
    scan.advance_to_byte(occurrence->end);
    const std::size_t end_char = scan.chars;

    // Occurrences come in ascending order, so both window ends only move forward and the windows
    // arrive already sorted by start, then by end.
    window_start.advance_to_char(
        first_char > kEvidenceCharsBefore ? first_char - kEvidenceCharsBefore : 0);
    window_end.advance_to_char(end_char + kEvidenceCharsAfter);
    const EvidenceWindow window{window_start.byte, window_end.byte};

    if (!merged.empty() && window.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, window.end);
    } else {
      merged.push_back(window);
    }
  }
  return merged;
}

}  // namespace zarvo::secret_redaction
