// The stored transcription payload: key order, absent and null values, number forms, and the
// error kinds' display texts.
#include "audio_transcription/transcription_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_transcription/json_number_text.h"

namespace zarvo {
namespace {

// text and provider_version are left out of the payload; an unset model_id is written as null
// rather than dropped, and a segment without a confidence omits that key.
TEST(TranscriptionPayload, KeysComeInFixedOrderWithNullModelAndSortedProvenance) {
  TranscriptionOutput output;
  output.text = "not in the payload";
  output.provider_version = "not in the payload either";
  output.metadata.provider = "apple_speech_on_device";
  output.metadata.language = "en-US";
  // Segment fields go in the order start ms, end ms, text, confidence; the second segment checks
  // that a zero-length segment with empty text is still written.
  output.metadata.segments = {{0, 1500, "Hello \"there\"\n", 0.5F}, {1500, 1500, "", std::nullopt}};
  output.metadata.words = {{0, 700, "Hello", 1.0F}};
  // Inserted out of order: the payload lists provenance keys ascending.
  output.metadata.provenance["requiresOnDeviceRecognition"] = true;
  output.metadata.provenance["recognizedLocaleIdentifier"] = "en_US";
  output.metadata.provenance["requestKind"] = "url";

  auto json = output.structured_payload_json();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"provider":"apple_speech_on_device","modelId":null,"language":"en-US",)"
            R"("segments":[{"startMs":0,"endMs":1500,"text":"Hello \"there\"\n","confidence":0.5},)"
            R"({"startMs":1500,"endMs":1500,"text":""}],)"
            R"("words":[{"startMs":0,"endMs":700,"text":"Hello","confidence":1.0}],)"
            R"("provenance":{"recognizedLocaleIdentifier":"en_US","requestKind":"url",)"
            R"("requiresOnDeviceRecognition":true}})");
}

// With no provenance the key is omitted entirely, while an empty words list is still written as
// []; u64 max comes out as exact integer digits, and a NaN confidence becomes null instead of
// being omitted like an absent one.
TEST(TranscriptionPayload, EmptyProvenanceDropsTheKeyAndNanConfidenceIsNull) {
  TranscriptionOutput output;
  output.metadata.provider = "local_whisper";
  output.metadata.model_id = "large-v3";
  output.metadata.language = "auto";
  output.metadata.segments = {{std::numeric_limits<std::uint64_t>::max(),
                               std::numeric_limits<std::uint64_t>::max(), "x",
                               std::numeric_limits<float>::quiet_NaN()}};
  auto json = output.structured_payload_json();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"provider":"local_whisper","modelId":"large-v3","language":"auto","segments":)"
            R"([{"startMs":18446744073709551615,"endMs":18446744073709551615,"text":"x",)"
            R"("confidence":null}],"words":[]})");
}

// 0xFF never appears in well-formed UTF-8, so writing must fail with an error that mentions UTF-8
// rather than emit a payload containing that byte.
TEST(TranscriptionPayload, TextThatIsNotUtf8IsAWriterErrorNotABrokenPayload) {
  TranscriptionOutput output;
  output.metadata.provider = "parakeet";
  output.metadata.segments = {{0, 0, "bad \xFF byte", std::nullopt}};
  auto json = output.structured_payload_json();
  ASSERT_FALSE(json);
  EXPECT_NE(json.error().message.find("UTF-8"), std::string::npos) << json.error().message;
}

// Each float gets the fewest digits that read back to the same f32; whole values keep a trailing
// ".0", numbers stay plain from 0.000001 downward-inclusive and switch to exponent form at 1e-7,
// and a large value is plain at 1234567.0 but exponent form by 1e13.
TEST(TranscriptionPayload, FloatsUseShortestDigitsInPlainOrExponentForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.9F, "0.9"},  // not the widened 0.8999999761581421
      {0.0F, "0.0"},
      {-0.0F, "-0.0"},
      {1.0F, "1.0"},
      {0.123456F, "0.123456"},
      {0.000001F, "0.000001"},  // five zeros after the point are still plain
      {1e-7F, "1e-7"},
      {1.5e-7F, "1.5e-7"},
      {1234567.0F, "1234567.0"},
      {1e13F, "1e13"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transcription::json_f32_text(c.value), c.text) << c.text;
  }
}

// Doubles follow the same plain-or-exponent rule with their own limits (1e15 is plain, 1e16 is
// not); an integer keeps its integer form without ".0", and the keys of a nested object also come
// out ascending even though z was inserted first.
TEST(TranscriptionPayload, ProvenanceNumbersKeepTheirJsonForms) {
  TranscriptionOutput output;
  output.metadata.provenance["a"] = 0.1;
  output.metadata.provenance["b"] = 1e15;
  output.metadata.provenance["c"] = 1e16;
  output.metadata.provenance["d"] = 0.0001;
  output.metadata.provenance["e"] = -3;
  output.metadata.provenance["f"] = nlohmann::json{{"z", 2.0}, {"y", nullptr}};
  auto json = output.structured_payload_json();
  ASSERT_TRUE(json);
  EXPECT_NE(json->find(R"("provenance":{"a":0.1,"b":1000000000000000.0,"c":1e16,"d":0.0001,)"
                       R"("e":-3,"f":{"y":null,"z":2.0}}})"),
            std::string::npos)
      << *json;
}

// display_text joins the kind's fixed prefix and the message with ": ", while message() returns
// the bare text.
TEST(TranscriptionError, DisplayTextsCarryTheKindPrefix) {
  struct Case {
    TranscriptionError error;
    const char* text;
  };
  const Case cases[] = {
      {TranscriptionError::Unavailable("m"), "audio transcription provider is unavailable: m"},
      {TranscriptionError::Failed("m"), "audio transcription failed: m"},
      {TranscriptionError::InvalidRequest("m"), "invalid transcription request: m"},
      {TranscriptionError::TemporarilyUnavailable("m"),
       "audio transcription provider is temporarily unavailable: m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display_text(), c.text);
    EXPECT_EQ(c.error.message(), "m");
  }
}

// The modelPath option given on the request must not appear in provenance, and segments start out
// empty.
TEST(TranscriptionMetadata, FromRequestCopiesIdentityButNotOptions) {
  TranscriptionRequest request;
  request.provider = "parakeet";
  request.model_id = "m";
  request.language = "de";
  request.options["modelPath"] = "/models";
  const auto metadata = TranscriptionMetadata::from_request(request);
  EXPECT_EQ(metadata.provider, "parakeet");
  EXPECT_EQ(metadata.model_id, "m");
  EXPECT_EQ(metadata.language, "de");
  EXPECT_TRUE(metadata.provenance.empty());
  EXPECT_TRUE(metadata.segments.empty());
}

}  // namespace
}  // namespace zarvo
