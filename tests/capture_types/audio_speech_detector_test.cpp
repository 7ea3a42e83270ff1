// The names and JSON forms of the speech-detector setting.
#include "capture_types/audio_speech_detector.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Exactly two forms are read: a lowercase name string, or a one-key object whose value is null.
// Each error names the first rule broken: the type of the whole value, the key count, the name, or
// a non-null payload.
TEST(AudioSpeechDetector, ReadsTheNameAndTheUnitObjectFormAndRefusesEverythingElse) {
  struct Case {
    const char* json;
    std::optional<AudioSpeechDetector> detector;
    const char* error;
  };
  // Names are case-sensitive, and the empty string is an unknown name. A two-key or empty object
  // fails on its key count before any key is looked up.
  const Case cases[] = {
      {R"("silero")", AudioSpeechDetector::Silero, ""},
      {R"("webrtc")", AudioSpeechDetector::Webrtc, ""},
      {R"("off")", AudioSpeechDetector::Off, ""},
      {R"({"webrtc":null})", AudioSpeechDetector::Webrtc, ""},
      {R"({"off":null})", AudioSpeechDetector::Off, ""},
      {R"("WebRTC")", std::nullopt,
       "unknown variant `WebRTC`, expected one of `silero`, `webrtc`, `off`"},
      {R"("")", std::nullopt, "unknown variant ``, expected one of `silero`, `webrtc`, `off`"},
      {R"({"webrtc":1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({"webrtc":{}})", std::nullopt, "invalid type: map, expected unit variant"},
      {R"({"fvad":null})", std::nullopt,
       "unknown variant `fvad`, expected one of `silero`, `webrtc`, `off`"},
      {R"({"webrtc":null,"off":null})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"(2)", std::nullopt, "invalid type: integer `2`, expected string or map"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {R"(["webrtc"])", std::nullopt, "invalid type: sequence, expected string or map"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) {
    // Parsing with ordered_json keeps key order, though only one-key objects are ever accepted.
    auto read = audio_speech_detector_from_json(nlohmann::ordered_json::parse(c.json));
    if (c.detector) {
      // On an unexpected refusal the reader's error text is printed beside the input.
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.detector) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
}

// Writing always gives the plain string form, never the object form, and that string is the
// detector's name. Each of the three values round-trips.
TEST(AudioSpeechDetector, WritesItsNameAndReadsItBack) {
  for (auto detector :
       {AudioSpeechDetector::Silero, AudioSpeechDetector::Webrtc, AudioSpeechDetector::Off}) {
    const auto json = audio_speech_detector_to_json(detector);
    ASSERT_TRUE(json.is_string());
    EXPECT_EQ(json.get<std::string>(), audio_speech_detector_name(detector));
    auto back = audio_speech_detector_from_json(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, detector);
  }
  // The exact dump pins the quoted lowercase text and shows that no object wrapping appears.
  EXPECT_EQ(audio_speech_detector_to_json(AudioSpeechDetector::Webrtc).dump(), R"("webrtc")");
}

}  // namespace
}  // namespace zarvo
