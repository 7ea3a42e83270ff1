// The text the detectors read. Input that is not valid UTF-8 is read with each byte that does not
// begin a well-formed sequence standing as one U+FFFD, so matching never meets an invalid sequence;
// offsets found there are mapped back so that the output copies the input's own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::secret_redaction {

class MatchableText {
 public:
  // Keeps a view of `input`, which must outlive this object.
  explicit MatchableText(std::string_view input);

  // Valid UTF-8: the input itself when it was valid, else the repaired copy.
  std::string_view text() const { return input_offsets_.empty() ? input_ : repaired_; }

  // The input offset of a character boundary of text().
  std::size_t input_offset(std::size_t offset) const {
    return input_offsets_.empty() ? offset : input_offsets_[offset];
  }

 private:
  std::string_view input_;
  std::string repaired_;
  // One entry per byte of repaired_ plus one for its end; empty when the input is valid.
  std::vector<std::size_t> input_offsets_;
};

}  // namespace zarvo::secret_redaction
