// What a client can do to a signed text it was handed (opaque result ids, speaker handles): flip
// bits of a byte, cut it short, extend it, or change the case of a letter. The fuzz input chooses
// the edits, so the targets can check that no edited text is accepted unless the signer made it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zarvo::fuzz {

// The fixed signing secret of the targets.
inline constexpr std::array<std::uint8_t, 32> kFuzzSecret = {
    0x5a, 0x61, 0x72, 0x76, 0x6f, 0x00, 0xff, 0x10, 0x3a, 0x2e, 0x67, 0x70, 0x01, 0x02, 0x7f, 0x80,
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f, 0xf0};

// A grant id as the desktop app could make it: any text without "." (the signed forms cut the
// payload at the first "."), or none.
inline std::optional<std::string> consume_grant_id(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  std::string id = input.ConsumeRandomLengthString(40);
  std::erase(id, '.');
  return id;
}

// Applies one to three edits chosen by the input to `text`.
inline std::string consume_edits(FuzzedDataProvider& input, std::string text) {
  const int edits = input.ConsumeIntegralInRange(1, 3);
  for (int n = 0; n < edits; ++n) {
    const std::size_t at =
        text.empty() ? 0 : input.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0:  // flip bits of one byte
        if (!text.empty()) {
          text[at] = static_cast<char>(text[at] ^ input.ConsumeIntegralInRange(1, 255));
        }
        break;
      case 1:  // cut it short
        text.resize(at);
        break;
      case 2:  // extend it at the end
        text += input.ConsumeRandomLengthString(8);
        break;
      case 3:  // insert bytes inside
        text.insert(at, input.ConsumeRandomLengthString(4));
        break;
      default: {  // change the case of a letter
        const auto c = static_cast<unsigned char>(text.empty() ? 0 : text[at]);
        if (std::isalpha(c)) {
          text[at] = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
        }
        break;
      }
    }
  }
  return text;
}

}  // namespace zarvo::fuzz
