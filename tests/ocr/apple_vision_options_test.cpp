// The platform recognizer's option defaults and limits, and its language list.
#include "ocr/apple_vision_options.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarvo {
namespace {

using platform::TextRecognitionLevel;

// Each case parses its JSON into OcrOptions and resolves it, then compares all five settings. The
// defaults are Fast, no language correction, a largest side of 1800 and 1 x 1 tiles. The last two
// cases show that one unacceptable value (1800.0 with a fraction, or the unknown mode "best") does
// not drop only itself: the valid "accurate" and tileRows 2 beside it are lost too, and every
// setting comes back as the default.
TEST(AppleVisionOptions, AbsentNullOrUnreadableOptionsTakeTheDefaults) {
  struct Case {
    const char* name;
    const char* options;
    TextRecognitionLevel level;
    bool correction;
    std::uint32_t max_side;
    std::uint32_t rows;
    std::uint32_t columns;
  };
  constexpr auto kFast = TextRecognitionLevel::Fast;
  constexpr auto kAccurate = TextRecognitionLevel::Accurate;
  const Case cases[] = {
      {"no options", "{}", kFast, false, 1800, 1, 1},
      {"every option given",
       R"({"recognitionMode":"accurate","languageCorrection":true,"maxImageDimension":640,)"
       R"("tileRows":3,"tileColumns":2})",
       kAccurate, true, 640, 3, 2},
      {"null is absent", R"({"recognitionMode":null,"maxImageDimension":null})", kFast, false, 1800,
       1, 1},
      {"the object form of the mode", R"({"recognitionMode":{"accurate":null}})", kAccurate, false,
       1800, 1, 1},
      {"a largest side of 0 or 1 becomes 1; 0 tiles count as 1",
       R"({"maxImageDimension":0,"tileRows":0,"tileColumns":0})", kFast, false, 1, 1, 1},
      {"language correction is on only for true", R"({"languageCorrection":false})", kFast, false,
       1800, 1, 1},
      {"one number with a fraction drops every option, the mode included",
       R"({"recognitionMode":"accurate","tileRows":2,"maxImageDimension":1800.0})", kFast, false,
       1800, 1, 1},
      {"an unknown mode drops every option", R"({"recognitionMode":"best","tileRows":2})", kFast,
       false, 1800, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every options text here is well-formed JSON, so parse itself never throws. Even the
    // fractional and unknown-mode cases get as far as get<OcrOptions> and the resolver.
    const auto options = nlohmann::json::parse(c.options).get<OcrOptions>();
    const AppleVisionSettings settings = resolve_apple_vision_options(options);
    EXPECT_EQ(settings.level, c.level);
    EXPECT_EQ(settings.language_correction, c.correction);
    EXPECT_EQ(settings.max_image_dimension, c.max_side);
    EXPECT_EQ(settings.tile_rows, c.rows);
    EXPECT_EQ(settings.tile_columns, c.columns);
  }
}

// Trimming removes ASCII blanks and also U+3000, so a blank or absent language becomes "en-US".
// Only the listed lower-case two- and three-letter codes are mapped; anything else is returned
// trimmed but otherwise unchanged. So " fra " becomes "fra" and then "fr-FR", while "FR" stays
// "FR" and " zh-Hans " becomes "zh-Hans".
TEST(AppleVisionOptions, LanguagesAreTrimmedAndOnlyExactLowerCaseCodesAreMapped) {
  struct Case {
    std::optional<std::string> language;
    std::string identifier;
  };
  const Case cases[] = {
      {std::nullopt, "en-US"}, {"", "en-US"},    {" \t\u3000", "en-US"},
      {"en", "en-US"},         {"eng", "en-US"}, {" fra ", "fr-FR"},
      {"fre", "fr-FR"},        {"fr", "fr-FR"},  {"ger", "de-DE"},
      {"deu", "de-DE"},        {"spa", "es-ES"}, {"ita", "it-IT"},
      {"por", "pt-PT"},        {"pt", "pt-PT"},  {"FR", "FR"},
      {"en-GB", "en-GB"},      {"ja", "ja"},     {" zh-Hans ", "zh-Hans"},
  };
  // Every case, mapped or not, expects a list of exactly one identifier.
  for (const Case& c : cases) {
    EXPECT_EQ(recognition_languages(c.language), std::vector<std::string>{c.identifier})
        << (c.language ? *c.language : "(absent)");
  }
}

// The same address on two calls in one thread, and a different address from a second thread, show
// that the list is stored per thread rather than shared.
TEST(AppleVisionOptions, TheDefaultLanguageListIsOnePerThread) {
  const std::vector<std::string>* here = &default_recognition_langs();
  EXPECT_EQ(here, &default_recognition_langs());
  const std::vector<std::string>* there = nullptr;
  // The thread is joined before `there` is read. Its list ends with that thread, so the pointer is
  // only compared and never dereferenced.
  std::thread([&] { there = &default_recognition_langs(); }).join();
  EXPECT_NE(here, there);
  EXPECT_EQ(*here, std::vector<std::string>{"en-US"});
}

}  // namespace
}  // namespace zarvo
