// UTF-8 validation and the U+FFFD repair of invalid input, with the offset map back to the input.
#include "secret_redaction/matchable_text.h"

#include <cstdint>
#include <cstring>

namespace zarvo::secret_redaction {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The offset of the first byte that does not begin a well-formed sequence, or text.size().
std::size_t first_invalid_offset(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII are skipped eight bytes at a time.
    if (at + 8 <= text.size()) {
      std::uint64_t block = 0;
      std::memcpy(&block, text.data() + at, sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return at;
    at += length;
  }
  return text.size();
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t available = text.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (available < length || !in_range(byte(1), second_low, second_high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in_range(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

MatchableText::MatchableText(std::string_view input) : input_(input) {
  std::size_t at = first_invalid_offset(input);
  if (at == input.size()) return;

  repaired_.reserve(input.size() + 2 * (input.size() - at));
  input_offsets_.reserve(repaired_.capacity() + 1);
  repaired_.append(input.substr(0, at));
  for (std::size_t i = 0; i < at; ++i) input_offsets_.push_back(i);
  while (at < input.size()) {
    const std::size_t length = utf8_sequence_length(input, at);
    if (length == 0) {
      repaired_.append(kReplacementCharacter);
      input_offsets_.insert(input_offsets_.end(), kReplacementCharacter.size(), at);
      ++at;
      continue;
    }
    repaired_.append(input.substr(at, length));
    for (std::size_t i = 0; i < length; ++i) input_offsets_.push_back(at + i);
    at += length;
  }
  input_offsets_.push_back(input.size());
}

}  // namespace zarvo::secret_redaction
