// AudioSpeechDetectorRuntime: finds the stretches of speech in mono float samples with the
// detector a recording setting selects, in 30 ms frames at 16 kHz.
#pragma once

#include <boost/system/result.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture_types/audio_speech_detector.h"
#include "capture_vad/microphone_vad_error.h"
#include "capture_vad/vad_adapter.h"

namespace zarvo {

// One stretch of speech in milliseconds from the first sample.
struct SpeechRangeMs {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  bool operator==(const SpeechRangeMs&) const = default;
};

struct AudioSpeechDetection {
  std::vector<SpeechRangeMs> speech_ranges;  // in time order, not overlapping
  std::string detector_version;              // "webrtc-vad", "silero" or "off"
  std::uint64_t processed_duration_ms = 0;   // the input's length at its own rate
  bool speech_detected = false;              // at least one range
  bool timing_reliable = true;
  AudioSpeechDetector effective_detector = AudioSpeechDetector::Webrtc;
};

class AudioSpeechDetectorRuntime {
 public:
  // The runtime for a detector. Only webrtc can be made (mode 2 at 16 kHz); silero and off fail
  // with AdapterUnavailable.
  static boost::system::result<AudioSpeechDetectorRuntime, MicrophoneVadError> create(
      AudioSpeechDetector detector);
  // A runtime whose frames go to the given adapter instead, so that the framing and range rules
  // can be shown with a detector whose answers are known.
  static AudioSpeechDetectorRuntime with_adapter(AudioSpeechDetector detector,
                                                 std::unique_ptr<VadAdapter> adapter);

  // Resamples the samples to 16 kHz, walks them in 30 ms frames and returns the speech ranges.
  // The detector's state carries over from frame to frame and from call to call.
  boost::system::result<AudioSpeechDetection, MicrophoneVadError> detect_f32_mono(
      std::span<const float> samples, std::uint32_t sample_rate);

 private:
  AudioSpeechDetectorRuntime(AudioSpeechDetector detector, std::unique_ptr<VadAdapter> webrtc)
      : detector_(detector), webrtc_(std::move(webrtc)) {}

  AudioSpeechDetection detection(std::vector<SpeechRangeMs> ranges, std::uint64_t count,
                                 std::uint32_t sample_rate) const;

  AudioSpeechDetector detector_;
  // The neural detector's slot; this build never fills it.
  std::unique_ptr<VadAdapter> silero_;
  std::unique_ptr<VadAdapter> webrtc_;
};

}  // namespace zarvo
