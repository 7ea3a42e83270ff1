// The frozen speech-activity payload, the result payload's exact text, and range padding.
#include "app_infra/processing/system_audio_speech_activity/speech_activity_payload.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvo {
namespace {

TEST(SpeechActivityPayload, ReadsTheDetectorAndBothTextsAndSkipsUnknownKeys) {
  struct Case {
    const char* json;
    AudioSpeechDetector detector;
    std::optional<std::string> speaker_analysis;
  };
  // The detector can be a plain string or an object form such as {"silero":null}. A null
  // speakerAnalysisPayload reads as absent. Unknown keys are skipped even when they repeat or hold
  // repeated keys themselves, which is not true of the known fields in the next test.
  const Case cases[] = {
      {R"({"detector":"webrtc","transcriptionPayload":"{}"})", AudioSpeechDetector::Webrtc,
       std::nullopt},
      {R"({"transcriptionPayload":"t","detector":{"silero":null},"speakerAnalysisPayload":"s"})",
       AudioSpeechDetector::Silero, "s"},
      {R"({"detector":"off","transcriptionPayload":"t","speakerAnalysisPayload":null,
           "extra":{"detector":1,"detector":2},"extra":[1]})",
       AudioSpeechDetector::Off, std::nullopt},
  };
  for (const auto& c : cases) {
    auto payload = SystemAudioSpeechActivityJobPayload::from_json(c.json);
    ASSERT_TRUE(payload) << c.json << ": " << payload.error().message();
    EXPECT_EQ(payload->detector, c.detector) << c.json;
    EXPECT_EQ(payload->speaker_analysis_payload, c.speaker_analysis) << c.json;
  }
}

TEST(SpeechActivityPayload, RefusesWhatTheReaderCannotTakeNamingTheKey) {
  struct Case {
    const char* json;
    const char* message;  // the whole AppInfraError message; empty: only the variant is checked
  };
  // The messages name the offending key, the unknown variant, or the JSON type that was found.
  // Truncated JSON and an empty string fail with only the Json kind checked.
  const Case cases[] = {
      {R"({"transcriptionPayload":"t"})", "json error: missing field `detector`"},
      {R"({"detector":"webrtc"})", "json error: missing field `transcriptionPayload`"},
      {R"({"detector":"webrtc","detector":"off","transcriptionPayload":"t"})",
       "json error: duplicate field `detector`"},
      {R"({"detector":"webrtc","transcriptionPayload":"a","transcriptionPayload":"b"})",
       "json error: duplicate field `transcriptionPayload`"},
      {R"({"detector":"fvad","transcriptionPayload":"t"})",
       "json error: unknown variant `fvad`, expected one of `silero`, `webrtc`, `off`"},
      {R"({"detector":"webrtc","transcriptionPayload":7})",
       "json error: invalid type: integer `7`, expected a string"},
      {R"({"detector":"webrtc","transcriptionPayload":null})",
       "json error: invalid type: null, expected a string"},
      {R"({"detector":"webrtc","transcriptionPayload":"t","speakerAnalysisPayload":false})",
       "json error: invalid type: boolean `false`, expected a string"},
      {R"("webrtc")",
       "json error: invalid type: string \"webrtc\", expected struct "
       "SystemAudioSpeechActivityJobPayload"},
      {R"(["webrtc","t"])",
       "json error: invalid type: sequence, expected struct SystemAudioSpeechActivityJobPayload"},
      {R"({"detector":"webrtc",)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto payload = SystemAudioSpeechActivityJobPayload::from_json(c.json);
    ASSERT_FALSE(payload) << c.json;
    EXPECT_EQ(payload.error().kind(), AppInfraError::Kind::Json) << c.json;
    // The empty string marks a case where only the error kind is checked.
    if (*c.message != '\0') {
      EXPECT_EQ(payload.error().message(), c.message);
    }
  }
}

// Nesting is bounded while the payload is read, so a deep payload is refused instead of
// overflowing the stack (a million levels did).
TEST(SpeechActivityPayload, NestingPastTheLimitIsRefusedWhileReading) {
  // A million brackets are tried both as the detector value and under an unknown key. Skipping an
  // unknown key still counts nesting, so both are refused with the same message.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  for (const std::string& json :
       {R"({"detector":)" + deep + R"(,"transcriptionPayload":"t"})",
        R"({"detector":"webrtc","transcriptionPayload":"t","x":)" + deep + "}"}) {
    auto payload = SystemAudioSpeechActivityJobPayload::from_json(json);
    ASSERT_FALSE(payload) << json.substr(0, 40);
    EXPECT_EQ(payload.error().message(), "json error: recursion limit exceeded");
  }
  // 127 array levels under an unknown key, inside the top-level object, are still accepted, so the
  // limit lies above that depth.
  const std::string at_limit = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(SystemAudioSpeechActivityJobPayload::from_json(
      R"({"detector":"webrtc","transcriptionPayload":"t","x":)" + at_limit + "}"));
}

TEST(SpeechActivityResult, IsCompactJsonWithTheKeysInTheirFixedOrder) {
  SystemAudioSpeechActivityResult result;
  result.speech_detected = true;
  result.speech_ranges_ms = {{0, 1510}, {2000, 4030}};
  result.configured_detector = AudioSpeechDetector::Webrtc;
  result.effective_detector = AudioSpeechDetector::Webrtc;
  result.detector_version = "webrtc-vad";
  // The maximum u64 duration must come out as its exact integer digits in the output.
  result.processed_duration_ms = 18446744073709551615u;
  auto json = result.to_json();
  ASSERT_TRUE(json);
  // rangeStrategy, paddingMs, timingReliable and a null fallbackReason appear even though the test
  // never sets them, and the keys keep this fixed order.
  EXPECT_EQ(*json,
            R"({"speechDetected":true,"speechRangesMs":[{"startMs":0,"endMs":1510},)"
            R"({"startMs":2000,"endMs":4030}],"rangeStrategy":"first_last_with_padding",)"
            R"("paddingMs":1000,"timingReliable":true,"configuredDetector":"webrtc",)"
            R"("effectiveDetector":"webrtc","fallbackReason":null,"detectorVersion":"webrtc-vad",)"
            R"("processedDurationMs":18446744073709551615})");
}

TEST(SpeechActivityResult, PaddingSaturatesAndKeepsOverlappingRanges) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<SpeechRangeMs> in;
    std::vector<SpeechRangeMs> out;
  };
  // Padding subtracts 1000 from each start, floored at 0, and adds 1000 to each end, capped at the
  // u64 maximum. For example {999,1000} gives {0,2000} and {1001,1030} gives {1,2030}. Ranges that
  // overlap after padding stay separate, and an empty list stays empty.
  const std::vector<Case> cases = {
      {{{0, 510}}, {{0, 1510}}},
      {{{999, 1000}}, {{0, 2000}}},
      {{{1000, 1030}}, {{0, 2030}}},
      {{{1001, 1030}}, {{1, 2030}}},
      // 1200 ms apart: both kept, overlapping after padding.
      {{{3000, 3300}, {4500, 4800}}, {{2000, 4300}, {3500, 5800}}},
      {{{kMax - 10, kMax - 5}}, {{kMax - 1010, kMax}}},
      {{{5, kMax - 1000}}, {{0, kMax}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(padded_speech_ranges(c.in, 1000), c.out);
}

}  // namespace
}  // namespace zarvo
