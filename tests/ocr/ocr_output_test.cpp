// The structured payload of an OcrOutput: key order, optional keys, rounding to thousandths in
// each value's own precision, and the number and string texts, checked against exact JSON.
#include "ocr/ocr_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ocr/json_text.h"

namespace zarvo {
namespace {

// Whole values gain ".0" and exponent forms have no "+" or ".0". Non-finite values become null. A
// double is written plain from 0.00001 up to 1e15, with 1e-6 and 1e16 switching to an exponent.
// 0.30000000000000004 keeps every digit because fewer would not read back as the same double.
TEST(JsonNumberText, WritesShortestRoundTripDigitsPlainWithinTheWidthAndWithAFractionWhenWhole) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case doubles[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {123.456, "123.456"},
      {-3.0, "-3.0"},
      {1e21, "1e21"},
      {1.5e-7, "1.5e-7"},
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {-2.5e16, "-2.5e16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1234.5678, "1234.5678"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const Case& c : doubles) EXPECT_EQ(json_number_text(c.value), c.text) << c.text;
  // A 32-bit value is written at 32-bit precision, not widened first.
  EXPECT_EQ(json_number_text(0.877F), "0.877");
  EXPECT_EQ(json_number_text(0.1F), "0.1");
  EXPECT_EQ(json_number_text(1.0F), "1.0");
  EXPECT_EQ(json_number_text(-0.0F), "-0.0");
  // A float is written plain across a different span than a double: 1e12F is plain but 1e13F takes
  // an exponent, and 1e-6F is plain where the double 1e-6 is not.
  EXPECT_EQ(json_number_text(1e12F), "1000000000000.0");
  EXPECT_EQ(json_number_text(1e13F), "1e13");
  EXPECT_EQ(json_number_text(1e-6F), "0.000001");
  EXPECT_EQ(json_number_text(1e-7F), "1e-7");
  EXPECT_EQ(json_number_text(std::numeric_limits<float>::quiet_NaN()), "null");
}

// The arguments are taken as text, confidence, box but passed on as text, box, confidence.
OcrObservation line(std::string text, float confidence, OcrBoundingBox box) {
  return OcrObservation{std::move(text), box, confidence};
}

TEST(OcrStructuredPayload, MatchesTheStoredFormatExactly) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    OcrOutput output;
    const char* json;
  };
  // text and provider_version are set only to show they are left out: no expected payload has
  // either key.
  OcrOutput bare;
  bare.provider = "apple_vision";
  bare.text = "left out";
  bare.provider_version = "left out too";

  OcrOutput rounded = bare;
  // Thousandths round halves away from zero: 0.87654 gives 0.877, 0.0005 gives 0.001, 0.9995 gives
  // 1.0 and -0.0015 gives -0.002, while -0.0004 keeps its sign as -0.0.
  rounded.observations = {
      line("Hello", 0.87654F, {0.0005, 0.25, 1.0, 0.12345}),
      line("x", 1.0F, {-0.0004, 0.9995, 0.0, -0.0015}),
  };

  OcrOutput full = bare;
  full.provider = "tesseract";
  full.model_id = "tesseract-5.5.2";
  full.provenance = OcrProvenance{"tesseract", "tesseract-5.5.2"};
  full.observations = {line("a\"b\\c\nd\x01\xC3\xA9/", 0.5F, {kNan, 1e306, 2.5e-4, 0.3})};

  OcrOutput provenance_without_model = bare;
  // A provenance with no model id leaves modelId out of the provenance object.
  provenance_without_model.provenance = OcrProvenance{"apple_vision", std::nullopt};

  // Keys come in a fixed order: schemaVersion, coordinateSpace, coordinateOrigin, provider,
  // modelId when set, observations even when empty, and provenance last, only when set.
  const Case cases[] = {
      {"no model id, no provenance, no lines", bare,
       R"({"schemaVersion":2,"coordinateSpace":"normalized","coordinateOrigin":"lower_left",)"
       R"("provider":"apple_vision","observations":[]})"},
      {"values rounded to thousandths, halves away from zero", rounded,
       R"({"schemaVersion":2,"coordinateSpace":"normalized","coordinateOrigin":"lower_left",)"
       R"("provider":"apple_vision","observations":[)"
       R"({"text":"Hello","confidence":0.877,"boundingBox":)"
       R"({"x":0.001,"y":0.25,"width":1.0,"height":0.123}},)"
       R"({"text":"x","confidence":1.0,"boundingBox":)"
       R"({"x":-0.0,"y":1.0,"width":0.0,"height":-0.002}}]})"},
      {"model id, provenance, escapes and values that are not finite", full,
       R"({"schemaVersion":2,"coordinateSpace":"normalized","coordinateOrigin":"lower_left",)"
       R"("provider":"tesseract","modelId":"tesseract-5.5.2","observations":[)"
       R"({"text":"a\"b\\c\nd\u0001é/","confidence":0.5,"boundingBox":)"
       R"({"x":null,"y":null,"width":0.0,"height":0.3}}],)"
       R"("provenance":{"provider":"tesseract","modelId":"tesseract-5.5.2"}})"},
      {"provenance without a model id", provenance_without_model,
       R"({"schemaVersion":2,"coordinateSpace":"normalized","coordinateOrigin":"lower_left",)"
       R"("provider":"apple_vision","observations":[],"provenance":{"provider":"apple_vision"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = c.output.structured_payload_json();
    ASSERT_TRUE(json) << json.error().message();
    EXPECT_EQ(*json, c.json);
  }
}

TEST(OcrStructuredPayload, TextThatIsNotUtf8FailsAsAJsonError) {
  OcrOutput output;
  output.provider = "apple_vision";
  // 0xFF never occurs in valid UTF-8, so the payload cannot be written and the error is of the
  // Json kind.
  output.observations = {line("bad \xFF byte", 1.0F, {})};
  auto json = output.structured_payload_json();
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), OcrError::Kind::Json);
  // rfind from position 0 checks that the message begins with "json error: ".
  EXPECT_EQ(json.error().message().rfind("json error: ", 0), 0u);
}

}  // namespace
}  // namespace zarvo
