// The names and JSON forms of AudioSpeechDetector.
#include "capture_types/audio_speech_detector.h"

#include "capture_types/json_unexpected.h"

namespace zarvo {

namespace {

// Turns a name into a detector, or into an error text that lists the three accepted names. Both
// JSON forms read their name through it, so an unknown name fails with the same words in either
// form.
boost::system::result<AudioSpeechDetector, std::string> from_variant_name(const std::string& name) {
  if (auto detector = audio_speech_detector_from_name(name)) return *detector;
  return "unknown variant `" + name + "`, expected one of `silero`, `webrtc`, `off`";
}

}  // namespace

// The switch covers every enumerator. The trailing return is reached only for a value outside the
// enumeration, which is named "off".
std::string_view audio_speech_detector_name(AudioSpeechDetector detector) {
  switch (detector) {
    case AudioSpeechDetector::Silero:
      return "silero";
    case AudioSpeechDetector::Webrtc:
      return "webrtc";
    case AudioSpeechDetector::Off:
      return "off";
  }
  return "off";
}

// Writes each detector's name and compares it with the input, so the only accepted names are the
// ones audio_speech_detector_name produces.
std::optional<AudioSpeechDetector> audio_speech_detector_from_name(std::string_view name) {
  for (auto detector :
       {AudioSpeechDetector::Silero, AudioSpeechDetector::Webrtc, AudioSpeechDetector::Off}) {
    if (audio_speech_detector_name(detector) == name) return detector;
  }
  return std::nullopt;
}

boost::system::result<AudioSpeechDetector, std::string> audio_speech_detector_from_json(
    const nlohmann::ordered_json& value) {
  if (value.is_string()) return from_variant_name(value.get_ref<const std::string&>());
  if (!value.is_object()) return invalid_json_type(value, "string or map");
  if (value.size() != 1) return std::string("invalid value: map, expected map with a single key");
  const auto only = value.begin();
  auto detector = from_variant_name(only.key());
  // A bad key fails before its value is looked at, so {"x": 1} reports the unknown name and not
  // the integer.
  if (!detector) return detector;
  // The map form stands for a variant that carries no data, so its value must be JSON null. For
  // example, {"silero": null} reads as Silero, while {"silero": 1} fails with "invalid type:
  // integer `1`, expected unit variant".
  if (!only.value().is_null()) return invalid_json_type(only.value(), "unit variant");
  return detector;
}

// Only the string form is written; the map form is accepted on read but never produced.
nlohmann::ordered_json audio_speech_detector_to_json(AudioSpeechDetector detector) {
  return std::string(audio_speech_detector_name(detector));
}

}  // namespace zarvo
