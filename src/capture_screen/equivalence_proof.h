// Comparing the equivalence proofs of two frames: small fingerprints that the desktop app writes
// so that frames showing the same picture can be told apart from frames that merely look alike.
#pragma once

#include <cstdint>
#include <span>

namespace zarvo {

// True when both proofs are version-1 proofs (1024 bytes, 256 cells of 4 bytes), no byte differs
// from its partner by more than 1, and at most 4 cells hold a difference.
bool captured_frame_equivalence_proofs_match(std::int64_t version,
                                             std::span<const std::uint8_t> first,
                                             std::span<const std::uint8_t> second);

}  // namespace zarvo
