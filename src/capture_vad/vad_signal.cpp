// Resampling, 16-bit conversion and frame padding for voice-activity detection.
#include "capture_vad/vad_signal.h"

#include <algorithm>
#include <cmath>

namespace zarvo {

std::uint64_t resampled_length(std::uint64_t count, std::uint32_t rate) {
  if (rate == kVadSampleRate) return count;
  // ⌊count × 16000 / rate⌋ without forming count × 16000, which could overflow.
  const std::uint64_t whole = count / rate * kVadSampleRate;
  const std::uint64_t part = count % rate * kVadSampleRate / rate;
  return std::max<std::uint64_t>(1, whole + part);
}

float resampled_sample(std::span<const float> samples, std::uint32_t rate, std::uint64_t index) {
  const std::size_t last = samples.size() - 1;
  if (rate == kVadSampleRate) return samples[std::min<std::uint64_t>(index, last)];
  const double step = static_cast<double>(rate) / kVadSampleRate;
  const double position = static_cast<double>(index) * step;
  // The position lies below the input's length; the clamp only guards against rounding.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(position), last);
  const std::size_t k2 = std::min(k + 1, last);
  const auto fraction = static_cast<float>(position - static_cast<double>(k));
  return samples[k] + (samples[k2] - samples[k]) * fraction;
}

std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::round(clamped * 32767.0f));
}

std::size_t padded_frame_length(std::size_t count) {
  if (count <= 160) return 160;
  if (count <= 320) return 320;
  return kVadFrameSamples;
}

}  // namespace zarvo
