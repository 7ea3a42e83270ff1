// The WebRTC detector behind the VadAdapter interface.
#include "capture_vad/webrtc_vad_adapter.h"

namespace zarvo {

// The steps run in order. Any failure yields an unavailable adapter holding the reason rather than
// an error, so the failure is reported later by process_pcm_frame, and only once a frame passes
// its checks.
WebrtcVadAdapter WebrtcVadAdapter::create(int sample_rate, int mode) {
  auto detector = Fvad::create();
  if (detector == nullptr) return unavailable("failed to create the WebRTC VAD instance");
  if (detector->set_sample_rate(sample_rate) != 0) {
    return unavailable("unsupported WebRTC VAD sample rate " + std::to_string(sample_rate));
  }
  if (detector->set_mode(mode) != 0) {
    return unavailable("unsupported WebRTC VAD mode " + std::to_string(mode));
  }
  // A ready adapter's reason stays empty and is never read.
  return WebrtcVadAdapter(std::move(detector), {});
}

WebrtcVadAdapter WebrtcVadAdapter::unavailable(std::string reason) {
  return WebrtcVadAdapter(nullptr, std::move(reason));
}

boost::system::result<bool, MicrophoneVadError> WebrtcVadAdapter::process_pcm_frame(
    PcmFrame frame) {
  const std::uint32_t rate = frame.sample_rate;
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) {
    return MicrophoneVadError::UnsupportedSampleRate(rate);
  }
  const std::size_t count = frame.samples.size();
  // At 16000 Hz the accepted lengths are 160, 320 and 480 samples, which every padded runtime
  // frame meets.
  if (count != rate / 100 && count != rate / 50 && count != rate * 30 / 1000) {
    return MicrophoneVadError::InvalidFrameLength(count, rate);
  }
  // Frame checks come first, so an unavailable adapter still reports a bad rate or length before
  // its own reason.
  if (!ready()) return MicrophoneVadError::AdapterUnavailable(VadBackend::Webrtc, reason_);
  // The rate is set for every frame, so one adapter can take frames at any of the four rates in
  // turn.
  if (detector_->set_sample_rate(static_cast<int>(rate)) != 0) {
    return MicrophoneVadError::WebRtcFailed();
  }
  // Fvad::process returns -1 on failure, and that result maps to WebRtcFailed.
  switch (detector_->process(frame.samples.data(), count)) {
    case 1:
      return true;
    case 0:
      return false;
    default:
      return MicrophoneVadError::WebRtcFailed();
  }
}

}  // namespace zarvo
