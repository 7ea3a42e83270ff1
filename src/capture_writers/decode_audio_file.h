// decode_audio_file_to_mono_pcm: a recorded audio file decoded chunk by chunk into one channel of
// 32-bit float samples, with the error codes and messages the speech-activity job passes on.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_file_decoder.h"

namespace zarvo {

struct DecodedMonoAudio {
  std::vector<float> samples;  // one per frame of the file
  std::uint32_t sample_rate = 0;
};

struct AudioDecodeError {
  std::string code;  // "audio_decode_invalid_path" or "audio_decode_failed"
  std::string message;
};

[[noreturn]] void throw_exception_from_error(const AudioDecodeError& error,
                                             const boost::source_location& location);

using AudioDecodeResult = boost::system::result<DecodedMonoAudio, AudioDecodeError>;

// Decodes the file at `path` (bytes, which must be UTF-8).
AudioDecodeResult decode_audio_file_to_mono_pcm(const std::string& path);

// The decoding steps after the file is open, on any reader; `path` names the file in messages.
AudioDecodeResult decode_mono_pcm(platform::AudioFileReader& reader, const std::string& path);

// The integer rate of a reported one: nullopt unless finite and above 0; otherwise rounded half
// away from zero and clamped to 1 through 4294967295.
std::optional<std::uint32_t> mono_sample_rate(double reported);

}  // namespace zarvo
