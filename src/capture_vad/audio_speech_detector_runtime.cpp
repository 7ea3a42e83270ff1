// Framing, resampling and range building around the frame-by-frame detector.
#include "capture_vad/audio_speech_detector_runtime.h"

#include <algorithm>
#include <array>
#include <optional>

#include "capture_vad/vad_signal.h"
#include "capture_vad/webrtc_vad_adapter.h"

namespace zarvo {

namespace {

// Passed to Fvad::set_mode, which accepts 0 to 3.
constexpr int kWebrtcMode = 2;
constexpr char kSileroNotEnabled[] = "Silero VAD support is not enabled in this build";

// Integer division truncates toward the earlier millisecond. For example, sample 480 gives 30 ms
// and sample 8 gives 0 ms.
std::uint64_t ms_at_16k(std::uint64_t sample_index) { return sample_index * 1000 / kVadSampleRate; }

// The version recorded in a detection. It differs from the setting's name only for webrtc
// ("webrtc-vad" against "webrtc").
std::string detector_version(AudioSpeechDetector detector) {
  switch (detector) {
    case AudioSpeechDetector::Webrtc:
      return "webrtc-vad";
    case AudioSpeechDetector::Silero:
      return "silero";
    case AudioSpeechDetector::Off:
      return "off";
  }
  return "off";
}

}  // namespace

// WebrtcVadAdapter::create never fails outright. A runtime is therefore returned even when the
// detector could not be made, and that reason surfaces as AdapterUnavailable from the first frame.
boost::system::result<AudioSpeechDetectorRuntime, MicrophoneVadError>
AudioSpeechDetectorRuntime::create(AudioSpeechDetector detector) {
  switch (detector) {
    case AudioSpeechDetector::Off:
      return MicrophoneVadError::AdapterUnavailable(VadBackend::Off, "speech detector is disabled");
    case AudioSpeechDetector::Silero:
      return MicrophoneVadError::AdapterUnavailable(
          VadBackend::Silero, SileroVadLoadError{kSileroNotEnabled, std::nullopt}.to_string());
    case AudioSpeechDetector::Webrtc:
      break;
  }
  auto adapter = std::make_unique<WebrtcVadAdapter>(
      WebrtcVadAdapter::create(static_cast<int>(kVadSampleRate), kWebrtcMode));
  return AudioSpeechDetectorRuntime(detector, std::move(adapter));
}

AudioSpeechDetectorRuntime AudioSpeechDetectorRuntime::with_adapter(
    AudioSpeechDetector detector, std::unique_ptr<VadAdapter> adapter) {
  return AudioSpeechDetectorRuntime(detector, std::move(adapter));
}

boost::system::result<AudioSpeechDetection, MicrophoneVadError>
AudioSpeechDetectorRuntime::detect_f32_mono(std::span<const float> samples,
                                            std::uint32_t sample_rate) {
  const std::uint64_t count = samples.size();
  // Empty input and a zero rate return a detection without ranges before resampling, because
  // resampled_length divides by the rate.
  if (count == 0 || sample_rate == 0) return detection({}, count, sample_rate);
  // A Silero runtime can come only from with_adapter, since create refuses Silero. with_adapter
  // fills webrtc_ and never silero_, so this branch always fails.
  if (detector_ == AudioSpeechDetector::Silero) {
    return MicrophoneVadError::AdapterUnavailable(
        VadBackend::Silero, silero_ == nullptr
                                ? std::string("Silero VAD adapter was not initialized")
                                : std::string("Silero VAD inference failed: ") + kSileroNotEnabled);
  }

  // The 16 kHz signal is made one frame at a time, so only one frame is ever held.
  const std::uint64_t length = resampled_length(count, sample_rate);
  std::vector<SpeechRangeMs> ranges;
  std::optional<std::uint64_t> open_start;
  std::array<std::int16_t, kVadFrameSamples> frame{};
  // Frames start at 0, 480, 960 and so on. For example, 1000 resampled samples give frames of 480,
  // 480 and 40.
  for (std::uint64_t start = 0; start < length; start += kVadFrameSamples) {
    const auto filled =
        static_cast<std::size_t>(std::min<std::uint64_t>(kVadFrameSamples, length - start));
    for (std::size_t i = 0; i < filled; ++i) {
      frame[i] = to_pcm16(resampled_sample(samples, sample_rate, start + i));
    }
    // Only the last frame can be short. It is padded to 160, 320 or 480 samples, a 10, 20 or 30 ms
    // length the WebRTC adapter accepts; for example, 40 samples are sent as 160. The zero fill is
    // needed because the array still holds the previous frame's samples.
    const std::size_t sent = filled < kVadFrameSamples ? padded_frame_length(filled) : filled;
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(filled),
              frame.begin() + static_cast<std::ptrdiff_t>(sent), std::int16_t{0});

    // For a detector other than webrtc, no frame is judged and voiced stays false, so no range is
    // found.
    bool voiced = false;
    if (detector_ == AudioSpeechDetector::Webrtc) {
      auto judged = webrtc_->process_pcm_frame(
          PcmFrame{std::span<const std::int16_t>(frame.data(), sent), kVadSampleRate});
      // An adapter error abandons the whole call, and any ranges found so far are dropped.
      if (!judged) return judged.error();
      voiced = *judged;
    }
    // A range opens at the start of its first voiced frame and closes at the start of the next
    // unvoiced one, so range edges fall on 30 ms steps. For example, voiced frames at 480 and 960
    // followed by an unvoiced frame at 1440 give {30, 90}.
    const std::uint64_t at = ms_at_16k(start);
    if (voiced && !open_start) {
      open_start = at;
    } else if (!voiced && open_start) {
      ranges.push_back(SpeechRangeMs{*open_start, at});
      open_start.reset();
    }
  }
  // A range still open at the end closes at the resampled length rather than at a frame edge. With
  // 1000 samples, that end is 1000 × 1000 / 16000 = 62 ms.
  if (open_start) ranges.push_back(SpeechRangeMs{*open_start, ms_at_16k(length)});
  return detection(std::move(ranges), count, sample_rate);
}

AudioSpeechDetection AudioSpeechDetectorRuntime::detection(std::vector<SpeechRangeMs> ranges,
                                                           std::uint64_t count,
                                                           std::uint32_t sample_rate) const {
  AudioSpeechDetection out;
  out.speech_detected = !ranges.empty();
  out.speech_ranges = std::move(ranges);
  out.detector_version = detector_version(detector_);
  // The duration uses the input count at its own rate; for example, 44100 samples at 44100 Hz give
  // 1000 ms. std::max keeps a zero rate from dividing by zero.
  out.processed_duration_ms = count * 1000 / std::max<std::uint32_t>(sample_rate, 1);
  out.timing_reliable = true;
  out.effective_detector = detector_;
  return out;
}

}  // namespace zarvo
