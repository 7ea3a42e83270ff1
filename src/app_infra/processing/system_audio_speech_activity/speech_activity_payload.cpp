// Reading the frozen speech-activity payload and writing the speech-activity result.
#include "app_infra/processing/system_audio_speech_activity/speech_activity_payload.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "capture_types/json_unexpected.h"
#include "strict_json/json_depth_guard.h"

namespace zarvo {

namespace {

using Json = nlohmann::ordered_json;

// kKnownKeys feeds only the duplicate check. A key the reader below handles but that is not listed
// here would be let through twice, and the last value would win.
constexpr std::string_view kDetectorKey = "detector";
constexpr std::string_view kTranscriptionKey = "transcriptionPayload";
constexpr std::string_view kSpeakerAnalysisKey = "speakerAnalysisPayload";
constexpr std::array<std::string_view, 3> kKnownKeys = {kDetectorKey, kTranscriptionKey,
                                                        kSpeakerAnalysisKey};

bool is_known_key(std::string_view key) {
  for (auto known : kKnownKeys) {
    if (known == key) return true;
  }
  return false;
}

AppInfraError json_error(std::string message) { return AppInfraError::Json(std::move(message)); }

// Only a JSON string is accepted. Null, numbers, arrays and objects give a Json error that says "a
// string" was expected.
AppResult<std::string> read_text(const Json& value) {
  if (!value.is_string()) return json_error(invalid_json_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace

AppResult<SystemAudioSpeechActivityJobPayload> SystemAudioSpeechActivityJobPayload::from_json(
    std::string_view text) {
  // The document reader keeps the last of two equal keys, so a known key's second appearance is
  // caught as the keys of the top-level object (depth 1) go by.
  std::optional<std::string> duplicate;
  // `seen` holds only known keys, so unknown keys may repeat freely. Once one duplicate is
  // recorded, the callback stops checking.
  std::vector<std::string> seen;
  const Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
    // Keys of nested objects have a greater depth, so a repeated "detector" inside a nested value
    // is allowed. Returning true keeps every parsed value in the document.
    if (event == Json::parse_event_t::key && depth == 1 && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_known_key(key)) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = key;
        seen.push_back(key);
      }
    }
    return true;
  };
  bool too_deep = false;
  Json document;
  try {
    // depth_guarded wraps watch_keys and sets too_deep. A syntax error throws and comes back as a
    // Json error carrying the library's message. The checks then run in this order: too deep, not
    // an object, duplicate key.
    document = Json::parse(text, depth_guarded<Json>(too_deep, watch_keys));
  } catch (const Json::exception& error) {
    return json_error(error.what());
  }
  if (too_deep) return json_error(std::string(kJsonTooDeepMessage));
  if (!document.is_object()) {
    return json_error(invalid_json_type(document, "struct SystemAudioSpeechActivityJobPayload"));
  }
  if (duplicate) return json_error("duplicate field `" + *duplicate + "`");

  SystemAudioSpeechActivityJobPayload payload;
  bool has_detector = false;
  bool has_transcription = false;
  // Keys are walked in document order. Each known key can appear only once here, because
  // duplicates were refused above. A null speakerAnalysisPayload leaves the field empty, but a
  // null detector or transcriptionPayload fails its type check.
  for (const auto& [key, value] : document.items()) {
    if (key == kDetectorKey) {
      auto detector = audio_speech_detector_from_json(value);
      if (!detector) return json_error(detector.error());
      payload.detector = *detector;
      has_detector = true;
    } else if (key == kTranscriptionKey) {
      auto transcription = read_text(value);
      if (!transcription) return transcription.error();
      payload.transcription_payload = std::move(*transcription);
      has_transcription = true;
    } else if (key == kSpeakerAnalysisKey && !value.is_null()) {
      auto speaker_analysis = read_text(value);
      if (!speaker_analysis) return speaker_analysis.error();
      payload.speaker_analysis_payload = std::move(*speaker_analysis);
    }
  }
  // detector is checked first, so a payload missing both keys reports `detector`.
  if (!has_detector) return json_error("missing field `detector`");
  if (!has_transcription) return json_error("missing field `transcriptionPayload`");
  return payload;
}

// optional_text writes null for an absent text, so fallbackReason and detectorVersion are always
// present. The ordered document keeps insertion order. dump can throw on text that is not valid
// UTF-8, and that is turned into a Json error.
AppResult<std::string> SystemAudioSpeechActivityResult::to_json() const {
  const auto optional_text = [](const std::optional<std::string>& text) -> Json {
    return text ? Json(*text) : Json(nullptr);
  };
  Json ranges = Json::array();
  for (const auto& range : speech_ranges_ms) {
    Json entry = Json::object();
    entry["startMs"] = range.start;
    entry["endMs"] = range.end;
    ranges.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["speechDetected"] = speech_detected;
  out["speechRangesMs"] = std::move(ranges);
  out["rangeStrategy"] = range_strategy;
  out["paddingMs"] = padding_ms;
  out["timingReliable"] = timing_reliable;
  out["configuredDetector"] = audio_speech_detector_to_json(configured_detector);
  out["effectiveDetector"] = audio_speech_detector_to_json(effective_detector);
  out["fallbackReason"] = optional_text(fallback_reason);
  out["detectorVersion"] = optional_text(detector_version);
  out["processedDurationMs"] = processed_duration_ms;
  try {
    return out.dump();
  } catch (const Json::exception& error) {
    return json_error(error.what());
  }
}

// With padding 1000, the range {400, 5000} becomes {0, 6000}: 400 is not above 1000, so the start
// goes to 0. An end of max−500 exceeds max−1000, so it becomes max instead of wrapping around.
// Ranges that overlap after padding are left as they are.
std::vector<SpeechRangeMs> padded_speech_ranges(const std::vector<SpeechRangeMs>& ranges,
                                                std::uint64_t padding_ms) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::vector<SpeechRangeMs> padded;
  padded.reserve(ranges.size());
  for (const auto& range : ranges) {
    padded.push_back(SpeechRangeMs{
        range.start > padding_ms ? range.start - padding_ms : 0,
        range.end < kMax - padding_ms ? range.end + padding_ms : kMax,
    });
  }
  return padded;
}

}  // namespace zarvo
