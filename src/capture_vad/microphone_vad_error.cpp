// Display texts of the voice-activity detection errors.
#include "capture_vad/microphone_vad_error.h"

#include <stdexcept>

namespace zarvo {

// These names begin an AdapterUnavailable message, as in "webrtc VAD adapter unavailable: ...".
std::string_view vad_backend_name(VadBackend backend) {
  switch (backend) {
    case VadBackend::Silero:
      return "silero";
    case VadBackend::Webrtc:
      return "webrtc";
    case VadBackend::PeakLevel:
      return "peak_level";
    case VadBackend::Off:
      return "off";
  }
  return "off";
}

// Each factory starts from a default error and sets only the fields its kind reports. The other
// fields keep their defaults (backend Webrtc, rate 0, samples 0, empty text), and this matters
// because operator== compares every field.
MicrophoneVadError MicrophoneVadError::AdapterUnavailable(VadBackend backend, std::string message) {
  MicrophoneVadError error;
  error.kind_ = Kind::AdapterUnavailable;
  error.backend_ = backend;
  error.text_ = std::move(message);
  return error;
}

MicrophoneVadError MicrophoneVadError::UnsupportedSampleRate(std::uint32_t rate) {
  MicrophoneVadError error;
  error.kind_ = Kind::UnsupportedSampleRate;
  error.rate_ = rate;
  return error;
}

MicrophoneVadError MicrophoneVadError::InvalidFrameLength(std::size_t samples, std::uint32_t rate) {
  MicrophoneVadError error;
  error.kind_ = Kind::InvalidFrameLength;
  error.samples_ = samples;
  error.rate_ = rate;
  return error;
}

// A default-constructed error is already WebRtcFailed with default fields, so this factory's
// result equals MicrophoneVadError().
MicrophoneVadError MicrophoneVadError::WebRtcFailed() { return MicrophoneVadError(); }

// Example: InvalidFrameLength(100, 16000) gives "invalid VAD frame length: 100 samples at 16000
// Hz".
std::string MicrophoneVadError::message() const {
  switch (kind_) {
    case Kind::AdapterUnavailable:
      return std::string(vad_backend_name(backend_)) + " VAD adapter unavailable: " + text_;
    case Kind::UnsupportedSampleRate:
      return "unsupported VAD sample rate: " + std::to_string(rate_);
    case Kind::InvalidFrameLength:
      return "invalid VAD frame length: " + std::to_string(samples_) + " samples at " +
             std::to_string(rate_) + " Hz";
    case Kind::WebRtcFailed:
      return "WebRTC VAD failed to process frame";
  }
  return "WebRTC VAD failed to process frame";
}

// boost::system::result finds this function by argument-dependent lookup when value() is called on
// an error. The location is ignored, and the message becomes a std::runtime_error.
void throw_exception_from_error(const MicrophoneVadError& error, const boost::source_location&) {
  throw std::runtime_error(error.message());
}

// Example: message "x" without a path gives "Silero VAD runtime unavailable: x; bundled model".
std::string SileroVadLoadError::to_string() const {
  std::string text = "Silero VAD runtime unavailable: " + message;
  if (model_path) return text + "; model path: " + *model_path;
  return text + "; bundled model";
}

}  // namespace zarvo
