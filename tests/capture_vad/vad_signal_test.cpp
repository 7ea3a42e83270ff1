// Resampling to 16 kHz, 16-bit conversion and short-frame padding.
#include "capture_vad/vad_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zarvo {
namespace {

TEST(VadSignal, ResampledLengthIsTheFlooredRatioButNeverZero) {
  struct Case {
    std::uint64_t count;
    std::uint32_t rate;
    std::uint64_t length;
  };
  const Case cases[] = {
      {44100, 44100, 16000},  // one second
      {100, 48000, 33},       // ⌊100 × 16000 / 48000⌋
      {1, 48000, 1},          // would be 0
      {5, 16000, 5},          // used as it is
      {7, 8000, 14},
      {3, 1, 48000},
      // count × 16000 does not fit in 64 bits; the length is still exact.
      {std::uint64_t{1} << 62, 32000, std::uint64_t{1} << 61},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resampled_length(c.count, c.rate), c.length) << c.count << " at " << c.rate;
  }
}

TEST(VadSignal, EightKilohertzIsInterpolatedAtHalfStepsAndTheTailRepeatsTheLastSample) {
  const std::vector<float> in = {0.0f, 1.0f, -1.0f, 0.5f};
  const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.0f, -1.0f, -0.25f, 0.5f, 0.5f};
  ASSERT_EQ(resampled_length(in.size(), 8000), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(resampled_sample(in, 8000, i), expected[i]) << i;
  }
}

TEST(VadSignal, DownsamplingPicksPositionsAtTheRateRatio) {
  // 48 kHz to 16 kHz: every third input sample, with no blending.
  std::vector<float> in(9);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) / 10.0f;
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(resampled_sample(in, 48000, i), in[i * 3]) << i;
  }
  // 24 kHz: halfway between neighbours on every odd output.
  EXPECT_FLOAT_EQ(resampled_sample(in, 24000, 1), 0.15f);
}

TEST(VadSignal, SixteenBitConversionClampsRoundsAwayFromZeroAndZeroesNaN) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {-1.0f, -32767},
      {1.5f, 32767},
      {-1.5f, -32767},
      {0.5f, 16384},  // 16383.5 rounds away from zero
      {-0.5f, -16384},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

TEST(VadSignal, ShortFramesArePaddedToTheSmallestValidLength) {
  struct Case {
    std::size_t count;
    std::size_t padded;
  };
  const Case cases[] = {{1, 160},   {100, 160}, {160, 160}, {161, 320},
                        {200, 320}, {320, 320}, {321, 480}, {479, 480}};
  for (const auto& c : cases) EXPECT_EQ(padded_frame_length(c.count), c.padded) << c.count;
}

}  // namespace
}  // namespace zarvo
