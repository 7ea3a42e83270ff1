// UTF-8 checks and the lossy conversion of byte strings (paths, decompressed payloads) into text.
// Ill-formed input is measured by maximal subparts: the longest prefix of a sequence that could
// still have become well-formed counts as one fault and becomes one U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The first ill-formed sequence of a byte string.
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t length = 0;  // bytes of the maximal subpart, at least 1
  bool truncated = false;  // the input ended inside an otherwise well-formed sequence

  // "invalid utf-8 sequence of N bytes from index I" or
  // "incomplete utf-8 byte sequence from index I".
  std::string to_string() const;
};

// The length of the well-formed sequence that starts at `at` (1 to 4), or 0 when it is ill-formed.
// `at` must be below text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

// The text with every maximal ill-formed subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

}  // namespace zarvo
