// The signal steps in front of the detector: linear resampling to 16 kHz, conversion to 16-bit
// PCM, and the zero-filled length of a short last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarvo {

inline constexpr std::uint32_t kVadSampleRate = 16000;
// 30 ms at 16 kHz.
inline constexpr std::size_t kVadFrameSamples = 480;

// The number of 16 kHz samples made from `count` samples at `rate` Hz (rate above 0): the count
// itself at 16000 Hz, otherwise max(1, ⌊count × 16000 / rate⌋).
std::uint64_t resampled_length(std::uint64_t count, std::uint32_t rate);

// The 16 kHz sample at `index` (below resampled_length) of non-empty `samples` at `rate` Hz:
// the input sample itself at 16000 Hz; otherwise the value at position index × (rate / 16000)
// interpolated linearly between its two neighbours, the second clamped to the last sample.
float resampled_sample(std::span<const float> samples, std::uint32_t rate, std::uint64_t index);

// Clamped to -1 through 1, scaled by 32767 and rounded half away from zero; NaN becomes 0.
std::int16_t to_pcm16(float sample);

// A short frame of 1 to 480 samples is zero-filled to 160, 320 or 480, the first that holds it.
std::size_t padded_frame_length(std::size_t count);

}  // namespace zarvo
