// A compiled regular expression with the matching rules the redactor's fixed expressions are
// written for: UTF-8 subjects, Unicode-aware \b \d \s, `$` only at the subject's end, and
// leftmost-first alternation with greedy and lazy repetition.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zarvo::secret_redaction {

// A half-open byte range [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Immutable after construction and safe to use from several threads at once: each thread keeps its
// own scratch space for matching.
class RegexPattern {
 public:
  // Compiles `source`. The redactor's expressions are constants, so a source that does not compile
  // is a programming fault: the process stops with the engine's message.
  explicit RegexPattern(std::string_view source);
  ~RegexPattern();
  RegexPattern(RegexPattern&&) noexcept;
  RegexPattern& operator=(RegexPattern&&) noexcept;
  RegexPattern(const RegexPattern&) = delete;
  RegexPattern& operator=(const RegexPattern&) = delete;

  // Appends to `out` every match in `subject`, non-overlapping and left to right, each search
  // resuming at the end of the previous match; offsets are relative to `subject` plus `shift`.
  // The subject's ends are the start and end of the text for `\b` and `$`. `subject` must be valid
  // UTF-8. When the engine stops on one of its limits before it can tell whether another match
  // follows, the matches found before stand and the offset (plus `shift`) of the search it stopped
  // in is returned: the rest of the subject from there is unsearched.
  [[nodiscard]] std::optional<std::size_t> find_all(std::string_view subject, std::size_t shift,
                                                    std::vector<ByteRange>& out) const;

  // Whether the expression matches anywhere in `subject` (valid UTF-8). An engine stopped on one
  // of its limits has found no match.
  bool matches_anywhere(std::string_view subject) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace zarvo::secret_redaction
