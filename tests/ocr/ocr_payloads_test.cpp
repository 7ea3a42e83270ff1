// Reading frozen recognition payloads: the current form, the older platform form it falls back
// to, the array forms, the recognition mode's two forms, and the platform options' integer rules.
#include "ocr/ocr_payloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ocr/json_record.h"

namespace zarvo {
namespace {

// A case whose error_parts is left empty must read successfully; otherwise every listed text must
// appear in the error.
struct PayloadCase {
  const char* name;
  std::optional<std::string> payload;
  // On success: the request fields, the options as compact JSON.
  std::string provider;
  std::optional<std::string> model_id;
  std::optional<std::string> language;
  std::string options;
  // On failure: texts the error message must hold (empty on success).
  std::vector<std::string> error_parts = {};
};

// The current record takes provider, modelId, language and options, or an array of three or four
// values. When it fails, for example through null options, a non-string provider or a repeated
// provider key, the older platform form is read instead. The older form trims its language,
// non-breaking space included, and turns recognitionMode and languageCorrection into options. When
// both fail, the error is the older reading's. Expected options are in key order because
// nlohmann::json objects are sorted.
TEST(FrozenOcrPayload, ReadsEachFormAndFallsBackToThePlatformPayloadOnlyWhereTheRecordFails) {
  const PayloadCase cases[] = {
      {"no payload means the platform recognizer", std::nullopt, "apple_vision", {}, {}, "{}"},
      {"an empty object is an older payload", "{}", "apple_vision", {}, {}, "{}"},
      {"a frozen payload keeps its language blanks and options",
       R"({"provider":"tesseract","modelId":"m","language":" fr ","options":{"b":1,"a":[true]}})",
       "tesseract", "m", " fr ", R"({"a":[true],"b":1})"},
      {"unknown keys are ignored and null ids are absent",
       R"( {"provider":"paddle_ocr","modelId":null,"extra":{"x":1}} )",
       "paddle_ocr",
       {},
       {},
       "{}"},
      {"a repeated key inside options keeps its last value",
       R"({"provider":"tesseract","options":{"k":1,"k":2}})",
       "tesseract",
       {},
       {},
       R"({"k":2})"},
      {"the older payload trims its language and carries two options",
       R"({"language":"\u00a0 de\t","recognitionMode":"accurate","languageCorrection":true})",
       "apple_vision",
       {},
       "de",
       R"({"languageCorrection":true,"recognitionMode":"accurate"})"},
      {"an older payload with a blank language has none",
       R"({"language":"   ","languageCorrection":false})",
       "apple_vision",
       {},
       {},
       R"({"languageCorrection":false})"},
      {"the one-key object form of the mode",
       R"({"recognitionMode":{"fast":null}})",
       "apple_vision",
       {},
       {},
       R"({"recognitionMode":"fast"})"},
      {"null options fail the frozen record, so the older one reads it",
       R"({"provider":"tesseract","options":null,"language":"en"})",
       "apple_vision",
       {},
       "en",
       "{}"},
      {"a provider of the wrong type falls back too",
       R"({"provider":7})",
       "apple_vision",
       {},
       {},
       "{}"},
      {"a repeated provider key fails the frozen record, and the older one ignores the key",
       R"({"provider":"tesseract","provider":"paddle_ocr"})",
       "apple_vision",
       {},
       {},
       "{}"},
      {"the array form with three values",
       R"(["tesseract",null,"en"])",
       "tesseract",
       {},
       "en",
       "{}"},
      {"the array form with four values",
       R"(["paddle_ocr","m",null,{"modelPath":"/b"}])",
       "paddle_ocr",
       "m",
       {},
       R"({"modelPath":"/b"})"},
      {"a null provider in the array form is an older array payload",
       R"([null,"fast",true])",
       "apple_vision",
       {},
       {},
       R"({"languageCorrection":true,"recognitionMode":"fast"})"},
      {"the text null fails with the older reading's error",
       "null",
       "",
       {},
       {},
       "",
       {"json error: ", "invalid type: null, expected struct LegacyAppleVisionPayload"}},
      {"a payload that is not JSON fails",
       "provider=tesseract",
       "",
       {},
       {},
       "",
       {"json error: ", "expected value", "line 1"}},
      {"a repeated known key of the older payload fails",
       R"({"language":"en","language":"fr"})",
       "",
       {},
       {},
       "",
       {"json error: ", "duplicate field `language`"}},
      {"an unknown mode name fails with the variant error",
       R"({"recognitionMode":"Fast"})",
       "",
       {},
       {},
       "",
       {"unknown variant `Fast`", "variant identifier"}},
      {"a mode of another type names both accepted shapes",
       R"({"recognitionMode":1})",
       "",
       {},
       {},
       "",
       {"invalid type: integer `1`, expected string or map"}},
      {"a mode object of two keys fails",
       R"({"recognitionMode":{"fast":null,"accurate":null}})",
       "",
       {},
       {},
       "",
       {"invalid length 2"}},
      {"a mode object whose value is not null fails",
       R"({"recognitionMode":{"fast":1}})",
       "",
       {},
       {},
       "",
       {"expected unit variant"}},
      {"an older array payload needs all three values",
       R"(["tesseract",null])",
       "",
       {},
       {},
       "",
       {"invalid length 2, expected struct LegacyAppleVisionPayload with 3 elements"}},
      {"an array longer than any record fails",
       R"(["a",null,null,{},1])",
       "",
       {},
       {},
       "",
       {"expected struct LegacyAppleVisionPayload with 3 elements"}},
      {"text after the value fails",
       R"({"provider":"tesseract"} {})",
       "",
       {},
       {},
       "",
       {"trailing characters"}},
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing payload reads as the platform recognizer with no options rather than failing.
    auto payload = FrozenOcrPayload::from_payload_json(c.payload);
    if (!c.error_parts.empty()) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error().kind(), OcrError::Kind::Json);
      for (const std::string& part : c.error_parts) {
        EXPECT_NE(payload.error().message().find(part), std::string::npos)
            << payload.error().message() << " lacks " << part;
      }
      // A failing case checks only its error and skips the field checks below.
      continue;
    }
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_EQ(payload->provider, c.provider);
    EXPECT_EQ(payload->model_id, c.model_id);
    EXPECT_EQ(payload->language, c.language);
    EXPECT_EQ(nlohmann::json(payload->options).dump(), c.options);
  }
}

// The current form keeps language verbatim, so " en" reaches the request with its leading space.
TEST(FrozenOcrPayload, RequestCopiesThePayloadAndTakesTheImagePath) {
  auto payload = FrozenOcrPayload::from_payload_json(
      std::string(R"({"provider":"tesseract","modelId":"m","language":" en","options":{"a":1}})"));
  ASSERT_TRUE(payload);
  const OcrRequest request = payload->to_request("/frames/1.png");
  EXPECT_EQ(request.image_path, "/frames/1.png");
  EXPECT_EQ(request.provider, "tesseract");
  EXPECT_EQ(request.model_id, "m");
  EXPECT_EQ(request.language, " en");
  EXPECT_EQ(nlohmann::json(request.options).dump(), R"({"a":1})");
}

// Each integer option must be an unsigned 32-bit whole number written without fraction or
// exponent; null counts as absent. One bad value, of any of the keys, fails the whole options
// record.
TEST(AppleVisionRequestOptions, OneValueOfTheWrongTypeFailsTheWholeRecord) {
  struct Case {
    const char* name;
    const char* options;
    bool ok;
    std::optional<std::uint32_t> max_image_dimension = {};
    std::string error_part = {};
  };
  const Case cases[] = {
      {"the largest unsigned 32-bit value", R"({"maxImageDimension":4294967295})", true,
       4294967295U},
      {"zero", R"({"maxImageDimension":0})", true, 0U},
      {"null is absent", R"({"maxImageDimension":null,"tileRows":null})", true},
      {"one past the range",
       R"({"maxImageDimension":4294967296})",
       false,
       {},
       "invalid value: integer `4294967296`, expected u32"},
      {"negative", R"({"tileRows":-1})", false, {}, "invalid value: integer `-1`, expected u32"},
      {"a whole number written with a fraction",
       R"({"maxImageDimension":1800.0})",
       false,
       {},
       "invalid type: floating point `1800.0`, expected u32"},
      {"an exponent", R"({"tileColumns":1e3})", false, {}, "floating point"},
      {"a text", R"({"tileColumns":"2"})", false, {}, "invalid type: string \"2\", expected u32"},
      {"a boolean", R"({"tileRows":true})", false, {}, "invalid type: boolean `true`"},
      {"language correction given as a number",
       R"({"languageCorrection":1})",
       false,
       {},
       "expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options map as a frozen payload carries it.
    auto payload = FrozenOcrPayload::from_json(
        std::string(R"({"provider":"apple_vision","options":)") + c.options + "}");
    ASSERT_TRUE(payload) << payload.error().to_string();
    auto options = AppleVisionRequestOptions::from_options(payload->options);
    ASSERT_EQ(static_cast<bool>(options), c.ok);
    if (c.ok) {
      EXPECT_EQ(options->max_image_dimension, c.max_image_dimension);
    } else {
      EXPECT_NE(options.error().message().find(c.error_part), std::string::npos)
          << options.error().message();
    }
  }
}

// A whole number is read whether the JSON value holds it as signed or unsigned, so long as it fits
// the target. For example 4294967296 held signed is refused as u32 but read as u64. Negative
// values and any floating-point value, even 2.0, are refused by both readers.
TEST(JsonRecordUnsignedIntegers, AcceptAWholeNumberInRangeHeldAsSignedOrUnsigned) {
  struct Case {
    const char* name;
    nlohmann::json value;
    std::optional<std::uint32_t> u32;  // nullopt: refused
    std::optional<std::uint64_t> u64;
    std::string error_part;  // of the refusal as u32
  };
  constexpr auto kMaxU32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kMaxI64 = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"a small signed value (an int in code)", nlohmann::json(2), 2U, 2U, ""},
      {"a small unsigned value", nlohmann::json(2U), 2U, 2U, ""},
      {"signed zero", nlohmann::json(std::int64_t{0}), 0U, 0U, ""},
      {"the largest u32 held signed", nlohmann::json(std::int64_t{kMaxU32}), kMaxU32, kMaxU32, ""},
      {"one past the u32 range held signed",
       nlohmann::json(std::int64_t{kMaxU32} + 1),
       {},
       std::uint64_t{kMaxU32} + 1,
       "invalid value: integer `4294967296`, expected u32"},
      {"the largest signed value", nlohmann::json(kMaxI64), {}, std::uint64_t{kMaxI64}, "u32"},
      {"a negative value", nlohmann::json(-1), {}, {}, "invalid value: integer `-1`, expected u32"},
      {"a whole number held as floating point",
       nlohmann::json(2.0),
       {},
       {},
       "invalid type: floating point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto u32 = json_record::unsigned_32(c.value);
    ASSERT_EQ(static_cast<bool>(u32), c.u32.has_value());
    if (c.u32) {
      EXPECT_EQ(*u32, *c.u32);
    } else {
      // Here message is a field of the error, not a method.
      EXPECT_NE(u32.error().message.find(c.error_part), std::string::npos) << u32.error().message;
    }
    const auto u64 = json_record::unsigned_64(c.value);
    ASSERT_EQ(static_cast<bool>(u64), c.u64.has_value());
    if (c.u64) EXPECT_EQ(*u64, *c.u64);
  }
}

// Integer literals in code become signed JSON values, and from_options still reads them as
// unsigned.
TEST(AppleVisionRequestOptions, ReadsIntegersOfOptionsBuiltInCode) {
  const OcrOptions options{{"maxImageDimension", 1800}, {"tileRows", 2}, {"tileColumns", 3}};
  auto read = AppleVisionRequestOptions::from_options(options);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->max_image_dimension, 1800U);
  EXPECT_EQ(read->tile_rows, 2U);
  EXPECT_EQ(read->tile_columns, 3U);
}

}  // namespace
}  // namespace zarvo
