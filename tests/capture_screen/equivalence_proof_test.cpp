// The version-1 proof comparison: per-byte tolerance, the differing-cell budget, and refusal of
// any other version or length; and the block keys that every matching pair shares.
#include "capture_screen/equivalence_proof.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zarvo {
namespace {

using Proof = std::vector<std::uint8_t>;

Proof base_proof() {
  Proof proof(1024);
  for (std::size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return proof;
}

// The base proof with byte `offset` of each listed cell moved by `delta` (wrapping as a byte).
Proof changed(std::vector<std::size_t> cells, int delta, std::size_t offset = 0) {
  Proof proof = base_proof();
  for (const std::size_t cell : cells) {
    auto& byte = proof[cell * 4 + offset];
    byte = static_cast<std::uint8_t>(byte + delta);
  }
  return proof;
}

bool share_a_key(std::int64_t version, const Proof& first, const Proof& second) {
  const auto a = captured_frame_equivalence_proof_keys(version, first);
  const auto b = captured_frame_equivalence_proof_keys(version, second);
  if (!a || !b) return false;
  for (std::size_t k = 0; k < a->size(); ++k) {
    if ((*a)[k] == (*b)[k]) return true;
  }
  return false;
}

TEST(EquivalenceProof, MatchesWithinOneStepPerByteAndFourDifferingCells) {
  Proof whole_cell_off_by_one = base_proof();
  for (std::size_t i = 4; i < 8; ++i) ++whole_cell_off_by_one[i];  // cell 1, no byte wraps
  Proof low = base_proof();
  Proof high = base_proof();
  low[0] = 0x00;
  high[0] = 0xFF;
  Proof below_sign = base_proof();
  Proof above_sign = base_proof();
  below_sign[0] = 0x7F;
  above_sign[0] = 0x80;

  struct Case {
    const char* name;
    std::int64_t version;
    Proof first;
    Proof second;
    bool match;
  };
  const Case cases[] = {
      {"identical", 1, base_proof(), base_proof(), true},
      {"four cells off by one", 1, base_proof(), changed({0, 1, 2, 3}, 1), true},
      {"four cells off by one, downwards", 1, changed({10, 20, 30, 40}, -1), base_proof(), true},
      {"a fifth differing cell", 1, base_proof(), changed({0, 1, 2, 3, 4}, 1), false},
      {"a fifth differing cell at the very end", 1, base_proof(), changed({0, 1, 2, 3, 255}, 1),
       false},
      {"every byte of one cell off by one counts once", 1, base_proof(), whole_cell_off_by_one,
       true},
      {"one byte off by two", 1, base_proof(), changed({100}, 2, 3), false},
      {"0x00 against 0xFF is far apart", 1, low, high, false},
      {"0x7F against 0x80 is one step", 1, below_sign, above_sign, true},
      {"version 2, identical", 2, base_proof(), base_proof(), false},
      {"version 0, identical", 0, base_proof(), base_proof(), false},
      {"1023 bytes, identical", 1, Proof(1023, 5), Proof(1023, 5), false},
      {"1025 bytes, identical", 1, Proof(1025, 5), Proof(1025, 5), false},
      {"lengths differ", 1, Proof(1024, 5), Proof(1023, 5), false},
      {"empty", 1, Proof(), Proof(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(captured_frame_equivalence_proofs_match(c.version, c.first, c.second), c.match)
        << c.name;
    EXPECT_EQ(captured_frame_equivalence_proofs_match(c.version, c.second, c.first), c.match)
        << c.name << " (swapped)";
    // Matching proofs are always found through a shared key.
    if (c.match) EXPECT_TRUE(share_a_key(c.version, c.first, c.second)) << c.name;
  }
}

TEST(EquivalenceProof, ProofsThatMatchShareABlockKeyWhereverTheirDifferencesLie) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> any_cell(0, 255);
  std::uniform_int_distribution<std::size_t> any_offset(0, 3);
  for (int round = 0; round < 2000; ++round) {
    Proof proof = base_proof();
    for (int n = round % 5; n > 0; --n) {  // up to four cells, possibly the same one twice
      auto& byte = proof[any_cell(random) * 4 + any_offset(random)];
      byte = static_cast<std::uint8_t>(byte + (round % 2 ? 1 : -1));
    }
    if (!captured_frame_equivalence_proofs_match(1, base_proof(), proof)) continue;
    EXPECT_TRUE(share_a_key(1, base_proof(), proof)) << round;
  }
  // Proofs that can match nothing have no keys; different proofs have different keys.
  EXPECT_FALSE(captured_frame_equivalence_proof_keys(2, base_proof()));
  EXPECT_FALSE(captured_frame_equivalence_proof_keys(1, Proof(1023, 5)));
  EXPECT_FALSE(share_a_key(1, base_proof(), changed({0, 1, 2, 3, 4}, 1)));
}

}  // namespace
}  // namespace zarvo
