// The U+FFFD repair of invalid input, with the offset map back to the input.
#include "secret_redaction/matchable_text.h"

#include "text/utf8_step.h"
#include "text/utf8_validity.h"

namespace zarvo::secret_redaction {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

MatchableText::MatchableText(std::string_view input) : input_(input) {
  std::size_t at = text::first_ill_formed_offset(input);
  // Valid input leaves repaired_ and input_offsets_ empty, so text() and input_offset() fall
  // through to the input itself.
  if (at == input.size()) return;

  // Each byte from the first bad one on may become a three-byte U+FFFD, hence up to two extra
  // bytes per byte.
  repaired_.reserve(input.size() + 2 * (input.size() - at));
  input_offsets_.reserve(repaired_.capacity() + 1);
  repaired_.append(input.substr(0, at));
  for (std::size_t i = 0; i < at; ++i) input_offsets_.push_back(i);
  while (at < input.size()) {
    const std::size_t length = text::utf8_sequence_length(input, at);
    if (length == 0) {
      repaired_.append(kReplacementCharacter);
      // All three replacement bytes map to the one bad byte, which is then stepped over alone.
      input_offsets_.insert(input_offsets_.end(), kReplacementCharacter.size(), at);
      ++at;
      continue;
    }
    repaired_.append(input.substr(at, length));
    for (std::size_t i = 0; i < length; ++i) input_offsets_.push_back(at + i);
    at += length;
  }
  // The last entry maps the end of the repaired text to input.size().
  input_offsets_.push_back(input.size());
}

}  // namespace zarvo::secret_redaction
