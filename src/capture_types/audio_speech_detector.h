// AudioSpeechDetector: the recording setting that selects the speech detector of system-audio
// speech activity, with its serialized names "silero", "webrtc" and "off".
#pragma once

#include <boost/system/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

enum class AudioSpeechDetector { Silero, Webrtc, Off };

// The serialized name.
std::string_view audio_speech_detector_name(AudioSpeechDetector detector);
// The detector of an exact name; no other spelling is accepted.
std::optional<AudioSpeechDetector> audio_speech_detector_from_name(std::string_view name);

// Reads the JSON forms: a string holding a name, or an object whose only key is a name and whose
// value is null. Anything else fails with the reader's error text.
boost::system::result<AudioSpeechDetector, std::string> audio_speech_detector_from_json(
    const nlohmann::ordered_json& value);
// Written as its name.
nlohmann::ordered_json audio_speech_detector_to_json(AudioSpeechDetector detector);

}  // namespace zarvo
