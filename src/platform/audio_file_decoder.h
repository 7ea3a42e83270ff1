// Recorded audio files read as 32-bit float frames: the decoding service of the platform, which
// the audio decoder of the speech-activity job drives chunk by chunk.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zarvo::platform {

// The decoder's own description of a failure.
struct AudioFileError {
  std::string description;
};

[[noreturn]] void throw_exception_from_error(const AudioFileError& error,
                                             const boost::source_location& location);

// The format frames are delivered in.
struct AudioProcessingFormat {
  double sample_rate = 0;  // Hz
  std::uint32_t channel_count = 0;
};

class AudioFileReader {
 public:
  virtual ~AudioFileReader() = default;

  virtual AudioProcessingFormat processing_format() const = 0;
  // The file's length in frames.
  virtual std::int64_t length_frames() const = 0;
  // Reads the next frames into `buffer`, interleaved (channel_count values per frame), as many
  // as fit; returns how many frames were read, 0 at the end of the file.
  virtual boost::system::result<std::size_t, AudioFileError> read_frames(
      std::span<float> buffer) = 0;
};

// Opens the file at `path` for reading as float frames.
boost::system::result<std::unique_ptr<AudioFileReader>, AudioFileError> open_audio_file(
    const std::string& path);

}  // namespace zarvo::platform
