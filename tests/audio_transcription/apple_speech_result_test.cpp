// Conversion of recognition results and errors into transcription output.
#include "audio_transcription/providers/apple_speech_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvo {
namespace {

// These limits drive the saturation and fallback cases below.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The padded language and the model id show that the output metadata copies the request as given.
TranscriptionRequest request() {
  TranscriptionRequest r;
  r.provider = "apple_speech_on_device";
  r.language = " en-US ";
  r.model_id = "ignored";
  return r;
}

TEST(AppleSpeechResult, SegmentTimesRoundHalfAwayAndSaturateOrFallBack) {
  struct Case {
    const char* name;
    double timestamp;
    double duration;
    std::uint64_t start;
    std::uint64_t end;
  };
  // Seconds become milliseconds rounded half away from zero, and the end is the rounded start plus
  // the rounded duration: 0.0005 s gives start 1, and 0.0015 s adds 2 for an end of 3. A negative
  // or non-finite start becomes 0, and a non-positive or NaN duration ends at the start. 1.8e16 s
  // is 1.8e19 ms, which fits, but adding 1e19 ms passes 2^64 and saturates.
  const Case cases[] = {
      {"plain", 1.25, 0.5, 1250, 1750},
      {"half a millisecond rounds up", 0.0005, 0.0015, 1, 3},
      {"just under half rounds down", 0.00049, 0.0, 0, 0},
      {"negative start is 0", -2.0, 1.0, 0, 1000},
      {"NaN start is 0", kNan, 1.0, 0, 1000},
      {"infinite start is 0", kInf, 1.0, 0, 1000},
      {"zero duration ends at start", 3.0, 0.0, 3000, 3000},
      {"negative duration ends at start", 3.0, -1.0, 3000, 3000},
      {"NaN duration ends at start", 3.0, kNan, 3000, 3000},
      {"start from 2^64 ms saturates", 1.8446744073709552e16, 1.0, kMax, kMax},
      {"end addition saturates", 1.8e16, 1e16, 18000000000000000000ULL, kMax},
  };
  for (const auto& c : cases) {
    platform::SpeechRecognitionResult result{
        true, "text", {{"word", c.timestamp, c.duration, 0.5F}}};
    const auto output = transcription_output_from_result(request(), "en_US", result);
    ASSERT_EQ(output.metadata.segments.size(), 1U) << c.name;
    EXPECT_EQ(output.metadata.segments[0].start_ms, c.start) << c.name;
    EXPECT_EQ(output.metadata.segments[0].end_ms, c.end) << c.name;
    // Words repeat the segments one for one.
    EXPECT_EQ(output.metadata.words, output.metadata.segments) << c.name;
  }
}

TEST(AppleSpeechResult, ConfidenceIsClampedAndNanSurvivesToBeWrittenAsNull) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  platform::SpeechRecognitionResult result{
      true,
      "a b c d",
      {{"a", 0, 0, -0.5F}, {"b", 0, 0, 1.5F}, {"c", 0, 0, 0.25F}, {"d", 0, 0, nan}}};
  const auto output = transcription_output_from_result(request(), "en_US", result);
  ASSERT_EQ(output.metadata.segments.size(), 4U);
  EXPECT_EQ(output.metadata.segments[0].confidence, 0.0F);
  EXPECT_EQ(output.metadata.segments[1].confidence, 1.0F);
  EXPECT_EQ(output.metadata.segments[2].confidence, 0.25F);
  ASSERT_TRUE(output.metadata.segments[3].confidence);
  EXPECT_TRUE(std::isnan(*output.metadata.segments[3].confidence));
  auto json = output.structured_payload_json();
  ASSERT_TRUE(json);
  // The JSON payload writes a NaN confidence as null.
  EXPECT_NE(json->find(R"("text":"d","confidence":null})"), std::string::npos) << *json;
}

TEST(AppleSpeechResult, TextsAreTrimmedAndEmptySegmentsStillCount) {
  platform::SpeechRecognitionResult result{
      true, " \u3000Hello world\n", {{" Hello\u00a0", 0, 0.5, 0.9F}, {"  ", 0.5, 0.5, 0.1F}}};
  const auto output = transcription_output_from_result(request(), "en_US", result);
  EXPECT_EQ(output.text, "Hello world");
  ASSERT_EQ(output.metadata.segments.size(), 2U);
  EXPECT_EQ(output.metadata.segments[0].text, "Hello");
  EXPECT_EQ(output.metadata.segments[1].text, "");
  EXPECT_EQ(output.provider_version, "speech.framework/on-device");
  // The metadata echoes the request untrimmed and names the resolved locale.
  EXPECT_EQ(output.metadata.language, " en-US ");
  EXPECT_EQ(output.metadata.model_id, "ignored");
  EXPECT_EQ(output.metadata.provenance.at("recognizedLocaleIdentifier"), "en_US");
  EXPECT_EQ(output.metadata.provenance.at("requiresOnDeviceRecognition"), true);
  EXPECT_EQ(output.metadata.provenance.at("requestKind"), "url");
}

TEST(AppleSpeechResult, TextWithoutSegmentsBecomesOneUntimedSegmentAndNoWords) {
  struct Case {
    const char* formatted;
    std::size_t segments;
  };
  // Non-blank text with no segments becomes one segment from 0 to 0, with the trimmed text and no
  // confidence. Blank text gives no segment, and words stay empty either way.
  const Case cases[] = {{"  whole text ", 1}, {"   ", 0}, {"", 0}};
  for (const auto& c : cases) {
    platform::SpeechRecognitionResult result{true, c.formatted, {}};
    const auto output = transcription_output_from_result(request(), "en_US", result);
    ASSERT_EQ(output.metadata.segments.size(), c.segments) << c.formatted;
    EXPECT_TRUE(output.metadata.words.empty());
    if (c.segments == 1) {
      EXPECT_EQ(output.metadata.segments[0],
                (TranscriptionSegment{0, 0, "whole text", std::nullopt}));
    }
  }
}

TEST(AppleSpeechResult, NoSpeechIsTheCodeOrTheExactDescriptionWhateverTheDomain) {
  struct Case {
    platform::SpeechRecognitionError error;
    bool no_speech;
  };
  // Code 1110 means no speech in any domain, even with empty fields. Otherwise only the exact,
  // case-sensitive description counts, so its lower-case variant and code 1101 do not.
  const Case cases[] = {
      {{1110, "kAFAssistantErrorDomain", "anything"}, true},
      {{1110, "", ""}, true},
      {{203, "Other", "Failed to recognize any speech"}, true},
      {{203, "Other", "failed to recognize any speech"}, false},
      {{1101, "kAFAssistantErrorDomain", "Retry"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_no_speech_error(c.error), c.no_speech)
        << c.error.code << c.error.localized_description;
  }
  // The description is followed by the domain and the code in parentheses.
  EXPECT_EQ(format_apple_speech_error({-42, "SomeDomain", "Broken"}),
            "Broken (domain=SomeDomain, code=-42)");
}

}  // namespace
}  // namespace zarvo
