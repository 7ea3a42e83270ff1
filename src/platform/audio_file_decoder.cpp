// Audio file decoding with libsndfile, which reads WAV, AIFF, CAF, FLAC and Ogg files and
// converts their samples to float.
#include "platform/audio_file_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <stdexcept>

namespace zarvo::platform {

namespace {

// Owns one open SNDFILE handle and the SF_INFO that sf_open filled in. Copying is deleted so that
// the destructor closes the handle exactly once.
class SndfileReader final : public AudioFileReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;
  ~SndfileReader() override { sf_close(file_); }

  AudioProcessingFormat processing_format() const override {
    // A negative channel count is clamped to 0, which read_frames treats as nothing to read.
    return AudioProcessingFormat{static_cast<double>(info_.samplerate),
                                 static_cast<std::uint32_t>(std::max(info_.channels, 0))};
  }

  std::int64_t length_frames() const override { return info_.frames; }

  boost::system::result<std::size_t, AudioFileError> read_frames(std::span<float> buffer) override {
    const auto channels = static_cast<std::size_t>(std::max(info_.channels, 0));
    if (channels == 0) return std::size_t{0};
    // The span is counted in floats, so dividing by channels gives whole frames and any partial
    // frame at the end is left unused. For example, 1000 floats with 3 channels give 333 frames,
    // filling 999 floats.
    const auto wanted = static_cast<sf_count_t>(buffer.size() / channels);
    const sf_count_t read = sf_readf_float(file_, buffer.data(), wanted);
    // Failure is judged by sf_error after the read, not by the returned count. A negative count is
    // reported as 0 frames.
    if (sf_error(file_) != SF_ERR_NO_ERROR) return AudioFileError{sf_strerror(file_)};
    return static_cast<std::size_t>(read < 0 ? 0 : read);
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
};

}  // namespace

// Boost.System's result calls this when value() is taken from a result that holds an
// AudioFileError.
void throw_exception_from_error(const AudioFileError& error, const boost::source_location&) {
  throw std::runtime_error(error.description);
}

boost::system::result<std::unique_ptr<AudioFileReader>, AudioFileError> open_audio_file(
    const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // With a null handle, sf_strerror reports why the last open failed.
  if (file == nullptr) return AudioFileError{sf_strerror(nullptr)};
  return std::unique_ptr<AudioFileReader>(std::make_unique<SndfileReader>(file, info));
}

}  // namespace zarvo::platform
