// UTF-8 well-formedness: whether a text is UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF, nothing cut short) and, when it is not, where its first fault lies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::text {

bool is_valid_utf8(std::string_view text);

// The first ill-formed sequence of a byte string.
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t length = 0;  // bytes of the maximal subpart, at least 1
  bool truncated = false;  // the input ended inside an otherwise well-formed sequence
  // The first byte that cannot be read where it stands: the fault's own first byte when no
  // sequence starts with it, else the byte that ends the maximal subpart (the text's size when
  // truncated).
  std::size_t offending_byte = 0;

  // "invalid utf-8 sequence of N bytes from index I" or
  // "incomplete utf-8 byte sequence from index I".
  std::string to_string() const;
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

// The offset of the first byte of the first ill-formed sequence, or text.size() when there is
// none. Runs of ASCII are skipped eight bytes at a time.
std::size_t first_ill_formed_offset(std::string_view text);

}  // namespace zarvo::text
