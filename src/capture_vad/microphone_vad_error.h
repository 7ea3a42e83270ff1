// The errors of voice-activity detection, with their display texts, and the load error of the
// neural detector, which this build never has.
#pragma once

#include <boost/assert/source_location.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The detector family named in an "adapter unavailable" message.
enum class VadBackend { Silero, Webrtc, PeakLevel, Off };

std::string_view vad_backend_name(VadBackend backend);

class MicrophoneVadError {
 public:
  enum class Kind { AdapterUnavailable, UnsupportedSampleRate, InvalidFrameLength, WebRtcFailed };

  static MicrophoneVadError AdapterUnavailable(VadBackend backend, std::string message);
  static MicrophoneVadError UnsupportedSampleRate(std::uint32_t rate);
  static MicrophoneVadError InvalidFrameLength(std::size_t samples, std::uint32_t rate);
  static MicrophoneVadError WebRtcFailed();

  MicrophoneVadError() = default;

  Kind kind() const { return kind_; }
  VadBackend backend() const { return backend_; }
  std::uint32_t rate() const { return rate_; }
  std::size_t samples() const { return samples_; }
  // The display text.
  std::string message() const;

  bool operator==(const MicrophoneVadError&) const = default;

 private:
  Kind kind_ = Kind::WebRtcFailed;
  VadBackend backend_ = VadBackend::Webrtc;
  std::string text_;
  std::uint32_t rate_ = 0;
  std::size_t samples_ = 0;
};

// Lets boost::system::result<T, MicrophoneVadError>::value() report a misuse.
[[noreturn]] void throw_exception_from_error(const MicrophoneVadError& error,
                                             const boost::source_location& location);

struct SileroVadLoadError {
  std::string message;
  std::optional<std::string> model_path;

  // "Silero VAD runtime unavailable: {message}; bundled model" without a path, and
  // "...; model path: {path}" with one.
  std::string to_string() const;
};

}  // namespace zarvo
