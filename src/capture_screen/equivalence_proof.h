// Comparing the equivalence proofs of two frames: small fingerprints that the desktop app writes
// so that frames showing the same picture can be told apart from frames that merely look alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zarvo {

// True when both proofs are version-1 proofs (1024 bytes, 256 cells of 4 bytes), no byte differs
// from its partner by more than 1, and at most 4 cells hold a difference.
bool captured_frame_equivalence_proofs_match(std::int64_t version,
                                             std::span<const std::uint8_t> first,
                                             std::span<const std::uint8_t> second);

// Keys that narrow the search for matching proofs without deciding a match. The cells are dealt
// into five blocks (cell i into block i mod 5), and key k is a hash of block k's bytes. A match
// leaves at most 4 cells differing, so two proofs that match have the same key for at least one
// block. Absent for a proof that matches no proof (a version other than 1, or a length other
// than 1024 bytes).
inline constexpr std::size_t kEquivalenceProofKeyCount = 5;
std::optional<std::array<std::uint64_t, kEquivalenceProofKeyCount>>
captured_frame_equivalence_proof_keys(std::int64_t version, std::span<const std::uint8_t> proof);

}  // namespace zarvo
