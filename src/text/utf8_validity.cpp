// UTF-8 well-formedness over the unit's decoding step, with a fast path over ASCII.
#include "text/utf8_validity.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "text/utf8_step.h"

namespace zarvo::text {

std::size_t first_ill_formed_offset(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // If all eight high bits of a block are clear, the block is eight ASCII bytes, which are
    // always well-formed, so it is skipped whole. Any block holding a non-ASCII byte, and any tail
    // shorter than eight bytes, falls through to the per-sequence step.
    if (at + 8 <= text.size()) {
      std::uint64_t block = 0;
      std::memcpy(&block, text.data() + at, sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    const Utf8Step step = utf8_step(text, at);
    if (!step.valid) return at;
    at += step.length;
  }
  return text.size();
}

bool is_valid_utf8(std::string_view text) { return first_ill_formed_offset(text) == text.size(); }

std::string Utf8Fault::to_string() const {
  if (truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(offset);
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(offset);
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  const std::size_t at = first_ill_formed_offset(text);
  if (at == text.size()) return std::nullopt;
  const Utf8Step step = utf8_step(text, at);
  // A byte that starts no sequence is its own offending byte. After a lead byte, the offending
  // byte is the one past the maximal subpart. For example, E2 82 41 gives offset 0, length 2, not
  // truncated, offending byte 2.
  const bool starts_sequence = U8_IS_LEAD(static_cast<std::uint8_t>(text[at]));
  return Utf8Fault{at, step.length, step.truncated, starts_sequence ? at + step.length : at};
}

}  // namespace zarvo::text
