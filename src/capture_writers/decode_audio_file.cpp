// Decoding an audio file into mono float samples: chunks of at most 16384 frames, each frame
// mixed to the mean of its channels.
#include "capture_writers/decode_audio_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "text/utf8_decode.h"
#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// Upper bound on frames per read. A stereo file never has a block larger than 32768 floats,
// whatever its length. A 40000-frame file is read as 16384, 16384 and 7232 frames.
constexpr std::int64_t kChunkFrames = 16384;
constexpr char kDecodeFailed[] = "audio_decode_failed";

AudioDecodeError failed(std::string message) {
  return AudioDecodeError{kDecodeFailed, std::move(message)};
}

// Appends one mono sample per whole frame of an interleaved block: the frame's channel values
// added in channel order, divided by the channel count.
void append_mixed(std::span<const float> block, std::size_t frames, std::uint32_t channels,
                  std::vector<float>& out) {
  // Caps the count at the whole frames the block holds, so a reader that reports more than it
  // wrote cannot index past the block. With 10 floats and 3 channels, at most 3 frames are mixed
  // and the leftover float is dropped. `channels` must be nonzero here, and the one caller rejects
  // zero first.
  frames = std::min(frames, block.size() / channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0.0f;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      sum += block[frame * channels + channel];
    }
    // Mean of the channels: stereo values 0.5 and -0.25 give 0.125.
    out.push_back(sum / static_cast<float>(channels));
  }
}

}  // namespace

// boost::system::result calls this when value() is taken from a result holding an
// AudioDecodeError. Only the message reaches the std::runtime_error, and the code is dropped.
void throw_exception_from_error(const AudioDecodeError& error, const boost::source_location&) {
  throw std::runtime_error(error.message);
}

std::optional<std::uint32_t> mono_sample_rate(double reported) {
  // NaN, infinities, zero and negative rates give nullopt.
  if (!std::isfinite(reported) || reported <= 0) return std::nullopt;
  const double rounded = std::round(reported);
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  // Clamping keeps the cast in range. 44099.6 gives 44100, 0.3 rounds to 0 and is raised to 1, and
  // 1e12 becomes 4294967295.
  return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, kMax));
}

AudioDecodeResult decode_audio_file_to_mono_pcm(const std::string& path) {
  // The message shows a lossy UTF-8 rendering because the raw path bytes cannot go into it.
  if (text::find_utf8_fault(path)) {
    return AudioDecodeError{"audio_decode_invalid_path",
                            "Audio path is not valid UTF-8: " + text::to_utf8_lossy(path)};
  }
  auto reader = platform::open_audio_file(path);
  if (!reader) {
    return failed("Failed to open audio file " + path + ": " + reader.error().description);
  }
  return decode_mono_pcm(**reader, path);
}

AudioDecodeResult decode_mono_pcm(platform::AudioFileReader& reader, const std::string& path) {
  const platform::AudioProcessingFormat format = reader.processing_format();
  const auto sample_rate = mono_sample_rate(format.sample_rate);
  if (!sample_rate) return failed("Audio file " + path + " reported invalid sample rate");
  if (format.channel_count == 0) return failed("Audio file " + path + " reported zero channels");

  DecodedMonoAudio decoded;
  decoded.sample_rate = *sample_rate;
  // The reported length is the frame budget. Zero or a negative length skips the loop and succeeds
  // with no samples.
  std::int64_t remaining = reader.length_frames();
  std::vector<float> block;
  // The block and the growing signal are the only allocations; either failing ends decoding.
  try {
    while (remaining >= 1) {
      const std::int64_t chunk = std::min(remaining, kChunkFrames);
      // Frames times channels floats. A failed resize throws, and the handlers below turn that
      // into a decode error.
      block.resize(static_cast<std::size_t>(chunk) * format.channel_count);
      auto read = reader.read_frames(block);
      if (!read) {
        return failed("Failed reading audio file " + path + ": " + read.error().description);
      }
      // A reader claiming more frames than it was asked for is held to the chunk.
      const std::size_t frames = std::min(*read, static_cast<std::size_t>(chunk));
      // A read of zero frames ends decoding early. What was mixed so far is returned as success.
      if (frames == 0) break;
      append_mixed(block, frames, format.channel_count, decoded.samples);
      // Stops once the reported length is reached, so `remaining` never reaches zero or below
      // inside the loop.
      if (static_cast<std::int64_t>(frames) >= remaining) break;
      remaining -= static_cast<std::int64_t>(frames);
    }
  } catch (const std::bad_alloc&) {
    // Samples already mixed are discarded along with the failure.
    return failed("Failed to allocate audio decode buffer");
  } catch (const std::length_error&) {
    return failed("Failed to allocate audio decode buffer");
  }
  return decoded;
}

}  // namespace zarvo
