// The platform recognizer's portable steps, driven through a fake platform recognizer on small
// generated PNG and JPEG files: sizing, luma, tiling with box mapping and ordering, the reading of
// the platform's lines, the output, and the failures.
#include "ocr/apple_vision_provider.h"

#include <gtest/gtest.h>

#include "ocr/test_images.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using platform::GrayscaleImage;
using platform::RecognizedTextLine;
using platform::TextRecognitionFailure;
using platform::TextRecognitionResult;
using platform::TextRecognitionSettings;
using testing::TempDir;

// Answers each request with the next scripted result (no lines once the script is used up) and
// keeps every image and setting it was given.
class FakeRecognizer final : public platform::TextRecognizer {
 public:
  explicit FakeRecognizer(std::vector<TextRecognitionResult> answers = {})
      : answers_(std::move(answers)) {}

  // Records the image and settings first, then answers. The nth call returns the nth scripted
  // result, so with a script of two the third call gets an empty line list. The method is const,
  // which is why the record vectors are mutable.
  TextRecognitionResult recognize(const GrayscaleImage& image,
                                  const TextRecognitionSettings& given) const override {
    images.push_back(image);
    settings.push_back(given);
    if (images.size() <= answers_.size()) return answers_[images.size() - 1];
    return std::vector<RecognizedTextLine>{};
  }
  // This fixed string is what the output test expects as provider_version.
  std::string operating_system_version() const override { return "Version 14.4 (Build 23E214)"; }

  mutable std::vector<GrayscaleImage> images;
  mutable std::vector<TextRecognitionSettings> settings;

 private:
  std::vector<TextRecognitionResult> answers_;
};

// Takes its arguments as text, x, y, width, height with confidence last and defaulting to 0.5.
// RecognizedTextLine puts the confidence second, so this helper reorders it.
RecognizedTextLine line(std::string text, double x, double y, double width, double height,
                        float confidence = 0.5F) {
  return RecognizedTextLine{std::move(text), confidence, x, y, width, height};
}

// The model name is never checked by these tests. The options go through the same JSON parsing as
// in the options tests.
OcrRequest request_for(const std::filesystem::path& image, const char* options = "{}",
                       std::optional<std::string> language = std::nullopt) {
  return OcrRequest{image, "apple_vision", "ignored-model", std::move(language),
                    nlohmann::json::parse(options).get<OcrOptions>()};
}

// The test keeps its own shared pointer to the fake, so it can inspect the recorded images after
// the provider is gone.
OcrResult<OcrOutput> run(const std::shared_ptr<const platform::TextRecognizer>& recognizer,
                         OcrRequest request) {
  const AppleVisionProvider provider(recognizer);
  return testing::run_async(provider.recognize(std::move(request)));
}

// The longer side is scaled to the limit and the shorter side keeps the aspect ratio, rounded to
// the nearest whole number. For example, 4000 x 1000 at 1800 scales by 0.45, giving 1800 x 450.
// With 3 x 1 at limit 2, the short side is 0.67, which rounds to 1. A limit of 0 acts as 1, so 3 x
// 2 becomes 1 x 1 because no side drops below 1.
TEST(AppleVisionProvider, ScalesTheLongerSideDownToTheLimitBeforeRecognition) {
  struct Case {
    const char* name;
    int width, height;
    const char* options;
    std::uint32_t seen_width, seen_height;
  };
  const Case cases[] = {
      {"4000 x 1000 with the default limit", 4000, 1000, "{}", 1800, 450},
      {"a longer side at the limit is kept", 1800, 1000, "{}", 1800, 1000},
      {"a limit of 0 acts as 1, each side at least 1", 3, 2, R"({"maxImageDimension":0})", 1, 1},
      {"a tall image", 1000, 4000, R"({"maxImageDimension":100})", 25, 100},
      {"sides round to nearest", 3, 1, R"({"maxImageDimension":2})", 2, 1},
  };
  // One directory serves every case, so each case overwrites the same image.png.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "image.png";
    testing::write_gray_png(path, c.width, c.height);
    // A fresh fake for each case means `images` holds only this case's single request.
    auto recognizer = std::make_shared<FakeRecognizer>();
    auto output = run(recognizer, request_for(path, c.options));
    ASSERT_TRUE(output) << output.error().message();
    ASSERT_EQ(recognizer->images.size(), 1u);
    EXPECT_EQ(recognizer->images[0].width, c.seen_width);
    EXPECT_EQ(recognizer->images[0].height, c.seen_height);
    // One luma byte per pixel, so the buffer length equals width times height.
    EXPECT_EQ(recognizer->images[0].pixels.size(), std::size_t{c.seen_width} * c.seen_height);
  }
}

// The extension picks the decoder and is matched without regard to case. The colour expectations
// check the weighting: full red must give 54 and full green 182, each within 1. Alpha of 0 must
// not darken the result. JPEG cases allow 2 because the format is lossy.
TEST(AppleVisionProvider, DecodesByCaseInsensitiveExtensionToOneLumaBytePerPixel) {
  struct Case {
    const char* name;
    const char* file;
    bool jpeg;
    int channels;
    std::vector<std::uint8_t> pixel;
    int luma;
    int tolerance;
  };
  const Case cases[] = {
      {"gray PNG", "a.png", false, 1, {77}, 77, 0},
      {"gray and alpha PNG ignores alpha", "a.PNG", false, 2, {90, 0}, 90, 0},
      {"red RGB PNG", "a.Png", false, 3, {255, 0, 0}, 54, 1},
      {"green RGBA PNG ignores alpha", "a.png", false, 4, {0, 255, 0, 0}, 182, 1},
      {"gray JPEG", "a.jpg", true, 1, {200}, 200, 2},
      {"white RGB JPEG, upper-case extension", "a.JPEG", true, 3, {255, 255, 255}, 255, 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.file;
    std::vector<std::uint8_t> pixels;
    // Repeats the one pixel 64 times, giving a uniform 8 x 8 image, so every output byte must
    // match the same luma.
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
    if (c.jpeg) {
      testing::write_jpeg(path, 8, 8, c.channels, pixels);
    } else {
      testing::write_png(path, 8, 8, c.channels, pixels);
    }
    auto recognizer = std::make_shared<FakeRecognizer>();
    auto output = run(recognizer, request_for(path));
    ASSERT_TRUE(output) << output.error().message();
    ASSERT_EQ(recognizer->images.size(), 1u);
    for (const std::uint8_t value : recognizer->images[0].pixels) {
      ASSERT_NEAR(value, c.luma, c.tolerance);
    }
  }
}

// The 5 x 2 image is split into 4 columns, and each tile is 2 wide (5 / 4 rounded up). That yields
// tiles starting at 0, 2 and 4, the last one cut to width 1, and no fourth tile past the edge. A
// row count of 4294967295 leaves each of the 2 rows as one tile of height 1. The mode, correction
// and language settings must reach every tile.
TEST(AppleVisionProvider, TilesAreCopiesOfTheirRectanglesAndStopAtTheImageEdge) {
  TempDir dir;
  const auto path = dir / "row.png";
  testing::write_png(path, 5, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  auto recognizer = std::make_shared<FakeRecognizer>();
  auto output =
      run(recognizer, request_for(path,
                                  R"({"tileColumns":4,"tileRows":4294967295,)"
                                  R"("recognitionMode":"accurate","languageCorrection":true})",
                                  " fra "));
  ASSERT_TRUE(output) << output.error().message();
  // Tiles are requested row by row, left to right within each row.
  const std::vector<std::vector<std::uint8_t>> expected = {{10, 20}, {30, 40}, {50},
                                                           {60, 70}, {80, 90}, {100}};
  ASSERT_EQ(recognizer->images.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recognizer->images[i].pixels, expected[i]) << "tile " << i;
    EXPECT_EQ(recognizer->images[i].width, expected[i].size());
    EXPECT_EQ(recognizer->images[i].height, 1u);
    EXPECT_EQ(recognizer->settings[i].level, platform::TextRecognitionLevel::Accurate);
    EXPECT_TRUE(recognizer->settings[i].language_correction);
    EXPECT_EQ(recognizer->settings[i].languages, std::vector<std::string>{"fr-FR"});
  }
}

// The 10 x 100 image in 2 rows gives two 10 x 50 tiles. Box y counts from the bottom, so the first
// (upper) tile's full box (0,0,1,1) maps to (0, 0.5, 1, 0.5) and the lower tile's boxes halve in
// height. Sorting then puts the upper line first, and puts lower-left before lower-right even
// though the platform returned them the other way round.
TEST(AppleVisionProvider, TiledLinesAreMappedToTheImageAndSortedIntoReadingOrder) {
  TempDir dir;
  const auto path = dir / "tall.png";
  testing::write_gray_png(path, 10, 100);
  auto recognizer = std::make_shared<FakeRecognizer>(std::vector<TextRecognitionResult>{
      std::vector<RecognizedTextLine>{line("upper", 0, 0, 1, 1)},
      std::vector<RecognizedTextLine>{line("lower-right", 0.5, 0, 0.5, 1),
                                      line("lower-left", 0, 0, 0.5, 1)},
  });
  auto output = run(recognizer, request_for(path, R"({"tileRows":2})"));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->text, "upper\nlower-left\nlower-right");
  ASSERT_EQ(output->observations.size(), 3u);
  EXPECT_EQ(output->observations[0].bounding_box, (OcrBoundingBox{0, 0.5, 1, 0.5}));
  EXPECT_EQ(output->observations[1].bounding_box, (OcrBoundingBox{0, 0, 0.5, 0.5}));
  EXPECT_EQ(output->observations[2].bounding_box, (OcrBoundingBox{0.5, 0, 0.5, 0.5}));
}

// With one tile, no reordering happens: "bottom line" (y 0.1) stays ahead of "flipped" (y 0.9).
// Text is trimmed, and a line that trims to nothing, U+3000 included, is left out.
TEST(AppleVisionProvider, WithoutTilesLinesKeepThePlatformsOrderAndAreReadIntoTheOutput) {
  TempDir dir;
  const auto path = dir / "page.png";
  testing::write_gray_png(path, 20, 10);
  auto recognizer = std::make_shared<FakeRecognizer>(
      std::vector<TextRecognitionResult>{std::vector<RecognizedTextLine>{
          line("  bottom line\n", 0.1, 0.1, 0.5, 0.1, 0.25F),
          line(" \t\u3000", 0.1, 0.5, 0.5, 0.1),  // blank: left out
          line("flipped", 0.9, 0.9, -0.5, -0.25, 1.0F),
      }});
  // tileRows 0 counts as 1, so this is a single untiled request. "ja" is passed through unmapped.
  auto output = run(recognizer, request_for(path, R"({"tileRows":0,"tileColumns":1})", "ja"));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(recognizer->images.size(), 1u);
  EXPECT_EQ(recognizer->settings[0].languages, std::vector<std::string>{"ja"});
  EXPECT_EQ(recognizer->settings[0].level, platform::TextRecognitionLevel::Fast);

  OcrOutput expected;
  expected.text = "bottom line\nflipped";
  expected.provider = "apple_vision";
  expected.observations = {
      OcrObservation{"bottom line", {0.1, 0.1, 0.5, 0.1}, 0.25F},
      OcrObservation{"flipped", {0.4, 0.65, 0.5, 0.25}, 1.0F},
  };
  // The provenance carries no model, even though the request named "ignored-model".
  expected.provenance = OcrProvenance{"apple_vision", std::nullopt};
  expected.provider_version = "Version 14.4 (Build 23E214)";
  EXPECT_EQ(*output, expected);
}

// Decode failures stop before any request is made (0 requests). The extension alone decides the
// decoder, so PNG bytes named .jpg fail. When the second tile fails, the whole result is that
// error and the first tile's line is dropped, with both requests recorded.
TEST(AppleVisionProvider, FailuresCarryTheirStepAndNoLinesOfEarlierTiles) {
  TempDir dir;
  testing::write_gray_png(dir / "ok.png", 4, 2);
  testing::write_gray_png(dir / "png-named.jpg", 4, 2);
  testing::write_file(dir / "garbage.png", "\x89PNG\r\n\x1a\nnot really");
  testing::write_gray_png(dir / "image.gif", 4, 2);
  testing::write_gray_png(dir / "no_extension", 4, 2);
  struct Case {
    const char* name;
    std::filesystem::path image;
    std::vector<TextRecognitionResult> answers;
    std::string message_prefix;
    std::size_t requests;
  };
  const std::string decode = "ocr provider error: Apple Vision OCR image decode failed: ";
  const Case cases[] = {
      {"a missing file", dir / "missing.png", {}, decode, 0},
      {"an unsupported extension", dir / "image.gif", {}, decode, 0},
      {"no extension", dir / "no_extension", {}, decode, 0},
      {"PNG bytes under a JPEG name", dir / "png-named.jpg", {}, decode, 0},
      {"a PNG that does not decode", dir / "garbage.png", {}, decode, 0},
      {"the second tile fails after the first found a line",
       dir / "ok.png",
       {std::vector<RecognizedTextLine>{line("kept?", 0, 0, 1, 1)},
        TextRecognitionFailure{"Apple Vision OCR failed: boom"}},
       "ocr provider error: Apple Vision OCR failed: boom",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recognizer = std::make_shared<FakeRecognizer>(c.answers);
    // Two columns make ok.png (4 x 2) into two tiles, so the second scripted answer, the failure,
    // is reached.
    auto output = run(recognizer, request_for(c.image, R"({"tileColumns":2})"));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind(), OcrError::Kind::Provider);
    // rfind with position 0 tests only whether the message starts with the prefix.
    EXPECT_EQ(output.error().message().rfind(c.message_prefix, 0), 0u) << output.error().message();
    EXPECT_EQ(recognizer->images.size(), c.requests);
  }
}

// The system recognizer still decodes first: a missing file fails at decoding, and only a
// decodable image reaches the unavailable-recognition failure.
TEST(AppleVisionProvider, ThisPlatformDecodesTheImageThenReportsRecognitionUnavailable) {
  TempDir dir;
  testing::write_gray_png(dir / "ok.png", 4, 2);
  const auto recognizer = platform::system_text_recognizer();
  auto missing = run(recognizer, request_for(dir / "missing.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind(
                "ocr provider error: Apple Vision OCR image decode failed: ", 0),
            0u);
  auto output = run(recognizer, request_for(dir / "ok.png"));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().message(),
            "ocr provider error: Apple Vision OCR failed: text recognition is not available on "
            "this platform");
}

}  // namespace
}  // namespace zarvo
