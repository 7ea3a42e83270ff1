// The two JSON documents of the system-audio speech-activity job: the frozen job payload that the
// desktop app writes, and the structured result payload that the job stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "capture_types/audio_speech_detector.h"
#include "capture_vad/audio_speech_detector_runtime.h"

namespace zarvo {

struct SystemAudioSpeechActivityJobPayload {
  AudioSpeechDetector detector = AudioSpeechDetector::Webrtc;  // "detector"
  std::string transcription_payload;                           // "transcriptionPayload"
  std::optional<std::string> speaker_analysis_payload;         // "speakerAnalysisPayload"

  // Reads one JSON object. Keys match exactly, unknown keys are skipped, a known key given twice
  // or a missing required key is refused by name; failures are AppInfraError::Json.
  static AppResult<SystemAudioSpeechActivityJobPayload> from_json(std::string_view text);
};

struct SystemAudioSpeechActivityResult {
  bool speech_detected = false;
  std::vector<SpeechRangeMs> speech_ranges_ms;
  std::string range_strategy = "first_last_with_padding";
  std::uint64_t padding_ms = 1000;
  bool timing_reliable = true;
  AudioSpeechDetector configured_detector = AudioSpeechDetector::Webrtc;
  AudioSpeechDetector effective_detector = AudioSpeechDetector::Webrtc;
  std::optional<std::string> fallback_reason;
  std::optional<std::string> detector_version;
  std::uint64_t processed_duration_ms = 0;

  // Compact JSON, keys in the order of the fields above; failures are AppInfraError::Json.
  AppResult<std::string> to_json() const;
};

// Every range widened by `padding_ms` on both sides, the start saturating at 0 and the end at the
// largest 64-bit value. Ranges keep their order and are neither merged nor dropped.
std::vector<SpeechRangeMs> padded_speech_ranges(const std::vector<SpeechRangeMs>& ranges,
                                                std::uint64_t padding_ms);

}  // namespace zarvo
