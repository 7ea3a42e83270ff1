// The PaddleOCR adapter's checks, in the order a request meets them.
#include "ocr/paddle_ocr_provider.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ocr/display_path.h"
#include "ocr/model_files.h"

namespace zarvo {

namespace {

// Equals the id PaddleOcrProvider::provider() returns; it is passed to model_files::select_model
// together with the default model id.
constexpr std::string_view kProvider = "paddle_ocr";
constexpr std::string_view kDefaultModelId = "en-ppocrv5-mobile";

// An open failure and a stream left bad both become a Provider error carrying the system message
// for errno and the path; reaching end of file is not an error.
OcrResult<std::string> read_manifest_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    const std::error_code error(errno, std::system_category());
    return OcrError::Provider("failed to read PaddleOCR bundle manifest " + display_path(path) +
                              ": " + error.message());
  }
  return bytes;
}

OcrResult<PaddleOcrBundleManifest> read_manifest(const std::filesystem::path& path) {
  // When no regular file is at the path, the header's default manifest stands in, so a bundle
  // needs only its three files at their default places.
  if (!model_files::is_regular_file(path)) return PaddleOcrBundleManifest{};
  auto bytes = read_manifest_bytes(path);
  if (!bytes) return bytes.error();
  auto manifest = PaddleOcrBundleManifest::from_json(*bytes);
  // A malformed manifest fails instead of falling back to defaults; the reader's message follows
  // the path in the error.
  if (!manifest) {
    return OcrError::Provider("failed to parse PaddleOCR bundle manifest " + display_path(path) +
                              ": " + manifest.error().to_string());
  }
  return std::move(*manifest);
}

OcrResult<OcrOutput> recognize_paddle(const std::optional<std::filesystem::path>& models_dir,
                                      const OcrRequest& request) {
  // Selection errors come first, then layout errors; a request that passes both still fails,
  // because the runtime is not in this build.
  auto selection = paddle::resolve_model_selection(request, models_dir);
  if (!selection) return selection.error();
  auto layout = paddle::bundle_layout(selection->bundle_dir);
  if (!layout) return layout.error();
  return OcrError::Provider("PaddleOCR runtime is not enabled in this build");
}

// Both parameters are taken by value, so the coroutine frame owns its copies and all the work runs
// at the first resumption.
boost::asio::awaitable<OcrResult<OcrOutput>> run_recognition(
    std::optional<std::filesystem::path> models_dir, OcrRequest request) {
  OcrResult<OcrOutput> output = recognize_paddle(models_dir, request);
  co_return output;
}

}  // namespace

OcrResult<PaddleOcrModelSelection> paddle::resolve_model_selection(
    const OcrRequest& request, const std::optional<std::filesystem::path>& models_dir) {
  // The three message texts go to select_model for the errors it reports.
  auto selection = model_files::select_model(
      request, models_dir, kProvider, kDefaultModelId,
      {"PaddleOCR provider received request for ", "unsupported PaddleOCR model id ",
       "PaddleOCR needs either a configured models directory or a modelPath request option"});
  if (!selection) return selection.error();
  // The selection's location becomes the bundle directory.
  return PaddleOcrModelSelection{std::move(selection->model_id), std::move(selection->location)};
}

OcrResult<PaddleOcrBundleLayout> paddle::bundle_layout(const std::filesystem::path& bundle_dir) {
  PaddleOcrBundleLayout layout;
  layout.root = model_files::directory_or_parent(bundle_dir);
  // The manifest is looked up as manifest.json directly under the root.
  auto manifest = read_manifest(layout.root / "manifest.json");
  if (!manifest) return manifest.error();
  layout.manifest = std::move(*manifest);
  // An absolute path in the manifest names that file itself.
  layout.detection_model_path = layout.root / layout.manifest.detection.model_path;
  layout.recognition_model_path = layout.root / layout.manifest.recognition.model_path;
  layout.charset_path = layout.root / layout.manifest.recognition.charset_path;
  // Checked in the order detection model, recognition model, charset, and the first missing one is
  // reported; with no manifest, for example, root/det/model.mnn is checked first.
  for (const std::filesystem::path* file :
       {&layout.detection_model_path, &layout.recognition_model_path, &layout.charset_path}) {
    if (!model_files::is_regular_file(*file)) {
      return OcrError::Provider("PaddleOCR bundle file is missing at " + display_path(*file));
    }
  }
  return layout;
}

boost::asio::awaitable<OcrResult<OcrOutput>> PaddleOcrProvider::recognize(
    OcrRequest request) const {
  // models_dir_ is copied into the coroutine, so the returned awaitable does not refer back to
  // this provider.
  return run_recognition(models_dir_, std::move(request));
}

}  // namespace zarvo
