// The version-1 proof comparison: per-byte tolerance of 1, and a budget of 4 differing cells;
// and the block keys that let a caller compare only proofs that could match.
#include "capture_screen/equivalence_proof.h"

#include <cstddef>

namespace zarvo {

namespace {
constexpr std::size_t kProofBytes = 1024;
constexpr std::size_t kCellBytes = 4;
constexpr int kMaxDifferingCells = 4;
}  // namespace

bool captured_frame_equivalence_proofs_match(std::int64_t version,
                                             std::span<const std::uint8_t> first,
                                             std::span<const std::uint8_t> second) {
  if (version != 1 || first.size() != kProofBytes || second.size() != kProofBytes) return false;
  int differing_cells = 0;
  for (std::size_t cell = 0; cell < kProofBytes; cell += kCellBytes) {
    bool differs = false;
    for (std::size_t i = cell; i < cell + kCellBytes; ++i) {
      const int delta = first[i] > second[i] ? first[i] - second[i] : second[i] - first[i];
      if (delta >= 2) return false;
      if (delta == 1) differs = true;
    }
    if (differs) {
      if (differing_cells == kMaxDifferingCells) return false;
      ++differing_cells;
    }
  }
  return true;
}

std::optional<std::array<std::uint64_t, kEquivalenceProofKeyCount>>
captured_frame_equivalence_proof_keys(std::int64_t version, std::span<const std::uint8_t> proof) {
  static_assert(static_cast<int>(kEquivalenceProofKeyCount) > kMaxDifferingCells);
  if (version != 1 || proof.size() != kProofBytes) return std::nullopt;
  // FNV-1a, seeded with the block number so that equal bytes in two blocks give two keys.
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::array<std::uint64_t, kEquivalenceProofKeyCount> keys;
  for (std::size_t block = 0; block < keys.size(); ++block) {
    std::uint64_t hash = (kOffsetBasis ^ block) * kPrime;
    for (std::size_t cell = block * kCellBytes; cell < kProofBytes;
         cell += kEquivalenceProofKeyCount * kCellBytes) {
      for (std::size_t i = cell; i < cell + kCellBytes; ++i) hash = (hash ^ proof[i]) * kPrime;
    }
    keys[block] = hash;
  }
  return keys;
}

}  // namespace zarvo
