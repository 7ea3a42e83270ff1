// The Tesseract and PaddleOCR adapters against temporary model directories: each check's message,
// in the order the checks meet a request, and the PaddleOCR manifest reader.
#include <gtest/gtest.h>

#include <functional>

#include "ocr/paddle_ocr_provider.h"
#include "ocr/tesseract_provider.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Parent folders are created first, so a nested bundle path such as det/model.mnn can be written
// in one call; the one-byte content is arbitrary, since these cases depend only on the file being
// present.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, "x");
}

// One request and the provider error text it must end in; `with_models_dir` picks between a
// provider built over <dir>/models and the `without_models_dir` function, and `prepare`, when set,
// lays out files under the case's directory before the request is built.
struct AdapterCase {
  const char* name;
  std::string provider;
  std::optional<std::string> model_id;
  // Options as JSON; "$DIR" stands for the case's temporary directory.
  std::string options;
  bool with_models_dir;
  std::function<void(const fs::path& dir)> prepare;
  std::string message;  // "$DIR" stands for the temporary directory
};

// Replaces each "$DIR" in turn, so an expected message or option can name the per-case directory;
// for example "$DIR/b" under a directory /t becomes "/t/b".
std::string with_dir(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;) {
    text.replace(at, 4, dir.string());
  }
  return text;
}

// Runs each case through the engine's provider over <dir>/models, or without a models directory
// through `without_models_dir`.
void expect_messages(const std::function<std::unique_ptr<OcrProvider>(const fs::path&)>& make,
                     const std::function<OcrResult<OcrOutput>(OcrRequest)>& without_models_dir,
                     const std::vector<AdapterCase>& cases) {
  // Each pass makes a new TempDir, so files one case's `prepare` writes are not seen by the next
  // case.
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.prepare) c.prepare(dir.path());
    // frame.png is never written; every expected message in these lists arises from a check
    // reached without reading the image. The options text has "$DIR" replaced before it is parsed,
    // so a modelPath can point into this case's directory.
    OcrRequest request{dir / "frame.png", c.provider, c.model_id, std::nullopt,
                       nlohmann::json::parse(with_dir(c.options, dir.path())).get<OcrOptions>()};
    // Starts as an error so the variable holds a value before the branch; both branches replace
    // it.
    OcrResult<OcrOutput> output = OcrError::Provider("not run");
    if (c.with_models_dir) {
      // The provider is built over <dir>/models even when that folder was never created, because a
      // missing engine folder is itself one of the checked outcomes.
      const auto provider = make(dir / "models");
      output = testing::run_async(provider->recognize(std::move(request)));
    } else {
      output = without_models_dir(std::move(request));
    }
    // An ASSERT returns from expect_messages, so a case that unexpectedly succeeds stops the cases
    // after it in the list.
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind(), OcrError::Kind::Provider);
    // message() carries the "ocr provider error: " prefix, and the expected tail has "$DIR"
    // replaced the same way the options were.
    EXPECT_EQ(output.error().message(), "ocr provider error: " + with_dir(c.message, dir.path()));
  }
}

// The cases run in the order the checks meet a request: the provider name is checked before the
// model id, which is checked before any file, then whether a models directory or a string
// modelPath exists, then the tessdata location; a request that passes all of these fails only on
// the build check. A non-string modelPath counts as absent, so it falls back to the models
// directory when there is one.
TEST(TesseractProvider, ReportsTheFirstCheckThatFailsAndOtherwiseThatTheEngineIsNotEnabled) {
  const std::vector<AdapterCase> cases = {
      {"another provider's request, even with a bad model id", "apple_vision", "bad", "{}", true,
       nullptr, "Tesseract provider received request for apple_vision"},
      {"a model id other than the one model, before any file", "tesseract", "tesseract-5.5.1", "{}",
       true, nullptr, "unsupported Tesseract model id tesseract-5.5.1"},
      {"no models directory and no model path", "tesseract", std::nullopt, "{}", false, nullptr,
       "Tesseract needs either a configured models directory or a modelPath request option"},
      {"a numeric model path is no model path", "tesseract", std::nullopt, R"({"modelPath":5})",
       false, nullptr,
       "Tesseract needs either a configured models directory or a modelPath request option"},
      {"nothing in the models directory names the engine folder as missing", "tesseract",
       std::nullopt, "{}", true, nullptr,
       "Tesseract tessdata directory is missing at $DIR/models/tesseract"},
      {"a numeric model path falls back to the models directory", "tesseract", std::nullopt,
       R"({"modelPath":5})", true, nullptr,
       "Tesseract tessdata directory is missing at $DIR/models/tesseract"},
      {"the engine folder without tessdata", "tesseract", "tesseract-5.5.2", "{}", true,
       [](const fs::path& dir) { fs::create_directories(dir / "models" / "tesseract"); },
       "embedded Tesseract runtime is not enabled in this build"},
      {"the engine folder with tessdata", "tesseract", std::nullopt, "{}", true,
       [](const fs::path& dir) {
         // The case before this reaches the same build check with only models/tesseract present,
         // so the engine folder alone passes the tessdata-location check.
         fs::create_directories(dir / "models" / "tesseract" / "tessdata");
       },
       "embedded Tesseract runtime is not enabled in this build"},
      {"a model path naming a file beside a tessdata folder", "tesseract", std::nullopt,
       R"({"modelPath":"$DIR/eng/eng.traineddata"})", false,
       [](const fs::path& dir) {
         // No models directory is given here, so the modelPath option alone leads to the build
         // check; it names a file, and the folder holding it exists. In the case after this,
         // modelPath $DIR/nowhere/model exists neither as a file nor as a folder, and the message
         // names its parent $DIR/nowhere.
         fs::create_directories(dir / "eng" / "tessdata");
         touch(dir / "eng" / "eng.traineddata");
       },
       "embedded Tesseract runtime is not enabled in this build"},
      {"a model path under a missing folder names that folder", "tesseract", std::nullopt,
       R"({"modelPath":"$DIR/nowhere/model"})", true, nullptr,
       "Tesseract tessdata directory is missing at $DIR/nowhere"},
  };
  // The second function calls tesseract::recognize with no models directory and returns its result
  // directly, without run_async.
  expect_messages(
      [](const fs::path& models) { return std::make_unique<TesseractProvider>(models); },
      [](OcrRequest request) { return tesseract::recognize(std::nullopt, std::move(request)); },
      cases);
}

// The root folder is created even for an empty file list, so a bundle folder with nothing in it
// can exist; manifest.json is written only when text is given.
void write_bundle(const fs::path& root, const std::vector<std::string>& files,
                  std::optional<std::string> manifest = std::nullopt) {
  fs::create_directories(root);
  for (const std::string& file : files) touch(root / file);
  if (manifest) testing::write_file(root / "manifest.json", *manifest);
}

// The three files a bundle needs when no manifest names others; the same det/model.mnn and
// rec/charset.txt defaults are asserted in the manifest test below.
const std::vector<std::string> kAllFiles = {"det/model.mnn", "rec/model.mnn", "rec/charset.txt"};

// Checks meet a request in this order: provider name, model id, bundle location, then the
// detection model, recognition model and character set files, and last the build check. Without a
// model id the bundle is the paddle_ocr folder itself, so a false modelPath gives
// $DIR/models/paddle_ocr/det/model.mnn. A modelPath naming an existing file uses its folder, so
// $DIR/b/det/model.mnn makes $DIR/b/det the bundle and the default path resolves to
// $DIR/b/det/det/model.mnn.
TEST(PaddleOcrProvider, ReportsTheFirstCheckThatFailsAndOtherwiseThatTheRuntimeIsNotEnabled) {
  const std::vector<AdapterCase> cases = {
      {"another provider's request", "tesseract", std::nullopt, "{}", true, nullptr,
       "PaddleOCR provider received request for tesseract"},
      {"another model id", "paddle_ocr", "en-ppocrv4", "{}", true, nullptr,
       "unsupported PaddleOCR model id en-ppocrv4"},
      {"no models directory and no model path", "paddle_ocr", std::nullopt, "{}", false, nullptr,
       "PaddleOCR needs either a configured models directory or a modelPath request option"},
      {"a model path needs no models directory", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", false, nullptr, "resolved $DIR/b"},
      {"a numeric model path falls back to the models directory", "paddle_ocr", std::nullopt,
       R"({"modelPath":false})", true, nullptr,
       "PaddleOCR bundle file is missing at $DIR/models/paddle_ocr/det/model.mnn"},
      {"a complete bundle without a manifest in the models directory", "paddle_ocr",
       "en-ppocrv5-mobile", "{}", true,
       [](const fs::path& dir) {
         // With model id en-ppocrv5-mobile the bundle is read from
         // models/paddle_ocr/en-ppocrv5-mobile.
         write_bundle(dir / "models" / "paddle_ocr" / "en-ppocrv5-mobile", kAllFiles);
       },
       "PaddleOCR runtime is not enabled in this build"},
      {"an empty directory names the detection model first", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true, [](const fs::path& dir) { write_bundle(dir / "b", {}); },
       "PaddleOCR bundle file is missing at $DIR/b/det/model.mnn"},
      {"a missing recognition model", "paddle_ocr", std::nullopt, R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) {
         // The detection model is present, so the recognition model is the first file reported,
         // ahead of the also-present character set.
         write_bundle(dir / "b", {"det/model.mnn", "rec/charset.txt"});
       },
       "PaddleOCR bundle file is missing at $DIR/b/rec/model.mnn"},
      {"a missing character set", "paddle_ocr", std::nullopt, R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) {
         // Both model files are present, so the character set is the only file left to report.
         write_bundle(dir / "b", {"det/model.mnn", "rec/model.mnn"});
       },
       "PaddleOCR bundle file is missing at $DIR/b/rec/charset.txt"},
      {"a model path naming a file in the bundle uses its folder", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b/det/model.mnn"})", true,
       [](const fs::path& dir) { write_bundle(dir / "b" / "det", {"model.mnn"}); },
       "PaddleOCR bundle file is missing at $DIR/b/det/det/model.mnn"},
      {"a manifest that is an empty object uses every default", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) { write_bundle(dir / "b", kAllFiles, "{}"); },
       "PaddleOCR runtime is not enabled in this build"},
      {"a manifest that is a directory is no manifest", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) {
         // All three default files are present, so the build check is reached once the
         // manifest.json folder has been passed over with defaults.
         write_bundle(dir / "b", kAllFiles);
         // A folder named manifest.json is not read as a manifest: the defaults apply and the
         // expected message is the build check.
         fs::create_directories(dir / "b" / "manifest.json");
       },
       "PaddleOCR runtime is not enabled in this build"},
      {"manifest paths replace the defaults", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) {
         // The manifest's paths are joined to the bundle folder: d.mnn and r.mnn exist, so the
         // detection and recognition models pass, and keys.txt, which does not exist, is the file
         // reported.
         write_bundle(dir / "b", {"d.mnn", "r.mnn"},
                      R"({"detection":{"modelPath":"d.mnn"},)"
                      R"("recognition":{"modelPath":"r.mnn","charsetPath":"keys.txt"}})");
       },
       "PaddleOCR bundle file is missing at $DIR/b/keys.txt"},
      {"an absolute manifest path names that file itself", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) {
         // An absolute detection path is used as written, outside the bundle, so the message names
         // $DIR/elsewhere.mnn even though det/model.mnn exists.
         write_bundle(
             dir / "b", kAllFiles,
             R"({"detection":{"modelPath":")" + (dir / "elsewhere.mnn").string() + R"("}})");
       },
       "PaddleOCR bundle file is missing at $DIR/elsewhere.mnn"},
      {"a manifest with a null record fails to parse", "paddle_ocr", std::nullopt,
       R"({"modelPath":"$DIR/b"})", true,
       [](const fs::path& dir) { write_bundle(dir / "b", kAllFiles, R"({"detection":null})"); },
       "failed to parse PaddleOCR bundle manifest $DIR/b/manifest.json: invalid type: null, "
       "expected struct PaddleDetectionConfig at line 1 column 17"},
  };
  // Without a models directory only the model selection can be asked for; it fails or resolves.
  expect_messages(
      [](const fs::path& models) { return std::make_unique<PaddleOcrProvider>(models); },
      [](OcrRequest request) -> OcrResult<OcrOutput> {
        // Only the model selection can be run without a models directory. A resolved selection is
        // turned into an error whose text holds the bundle folder, so expect_messages, which
        // accepts only errors, can check it; $DIR/b resolves even though b was never created.
        auto selection = paddle::resolve_model_selection(request, std::nullopt);
        if (!selection) return selection.error();
        return OcrError::Provider("resolved " + selection->bundle_dir.string());
      },
      cases);
}

// Unknown keys are ignored, even with repeated keys of their own, while a repeated known key is
// refused. A u64 field takes the largest 64-bit value, and a float field takes an integer. A u32
// field refuses a fraction and null, and a null record is refused. The column in the parse error
// above, 17, is the last character of null in {"detection":null.
TEST(PaddleOcrBundleManifest, ReadsDefaultsAndRefusesWhatTheRecordsDoNotAllow) {
  struct Case {
    const char* name;
    const char* json;
    std::string error_part;  // empty: the reading succeeds
  };
  const Case cases[] = {
      {"an empty object", "{}", ""},
      {"null version, unknown keys", R"({"version":null,"extra":[1,{"a":1,"a":2}]})", ""},
      {"the largest 64-bit box count", R"({"detection":{"maxBoxes":18446744073709551615}})", ""},
      {"an integer float threshold", R"({"recognition":{"minScore":1,"targetHeight":32}})", ""},
      {"a side length with a fraction", R"({"detection":{"maxSideLen":960.5}})",
       "invalid type: floating point `960.5`, expected u32"},
      {"a null inside a record", R"({"detection":{"minArea":null}})",
       "invalid type: null, expected u32"},
      {"a null recognition record", R"({"recognition":null})",
       "expected struct PaddleRecognitionConfig"},
      {"a null model path", R"({"recognition":{"charsetPath":null}})",
       "invalid type: null, expected a string"},
      {"a repeated top-level key", R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {"a repeated key inside a record", R"({"detection":{"minArea":1,"minArea":2}})",
       "duplicate field `minArea`"},
      {"an array", R"(["1",{},{}])",
       "invalid type: sequence, expected struct PaddleOcrBundleManifest"},
      {"trailing text", R"({} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = PaddleOcrBundleManifest::from_json(c.json);
    if (c.error_part.empty()) {
      // gtest evaluates the streamed text only when the check fails, so error() is reached only on
      // a failed read.
      EXPECT_TRUE(manifest) << manifest.error().to_string();
    } else {
      ASSERT_FALSE(manifest);
      EXPECT_NE(manifest.error().to_string().find(c.error_part), std::string::npos)
          << manifest.error().to_string();
    }
  }
  // "{}" yields every default; the reading after it shows that a partial record keeps defaults for
  // the fields it leaves out, such as min_area 16.
  auto defaults = PaddleOcrBundleManifest::from_json("{}");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->detection.model_path, "det/model.mnn");
  EXPECT_EQ(defaults->detection.max_side_len, 960u);
  EXPECT_EQ(defaults->recognition.charset_path, "rec/charset.txt");
  EXPECT_EQ(defaults->recognition.batch_size, 8u);
  EXPECT_FALSE(defaults->version);
  auto read = PaddleOcrBundleManifest::from_json(
      R"({"version":"5","detection":{"maxBoxes":18446744073709551615,"scoreThreshold":0.5}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "5");
  EXPECT_EQ(read->detection.max_boxes, 18446744073709551615U);
  // 0.5 is exact in float, so exact equality holds.
  EXPECT_EQ(read->detection.score_threshold, 0.5F);
  EXPECT_EQ(read->detection.min_area, 16u);
}

}  // namespace
}  // namespace zarvo
