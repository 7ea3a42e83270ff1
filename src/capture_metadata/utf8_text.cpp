// UTF-8 checks and lossy conversion, stepping through the text with the decoder of the JSON unit.
#include "capture_metadata/utf8_text.h"

#include "strict_json/utf8_step.h"

namespace zarvo {

// A truncated fault gives only its offset. Any other fault gives its length as well: a fault at
// offset 3 spanning 2 bytes reads "invalid utf-8 sequence of 2 bytes from index 3".
std::string Utf8Fault::to_string() const {
  if (truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(offset);
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(offset);
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  // utf8_step reports a length even for an ill-formed step, so 0 is returned here to keep that
  // case apart from a real sequence.
  const Utf8Step step = utf8_step(text, at);
  return step.valid ? step.length : 0;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    // Stops at the first fault, so later faults are never examined or reported.
    if (!step.valid) return Utf8Fault{at, step.length, step.truncated};
    at += step.length;
  }
  return std::nullopt;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      // One U+FFFD per maximal subpart, however many bytes that subpart spans.
      out.append("\xEF\xBF\xBD");
    }
    // Both branches advance by the step's length, which is at least 1 for an ill-formed step, so
    // the loop always makes progress.
    at += step.length;
  }
  return out;
}

}  // namespace zarvo
