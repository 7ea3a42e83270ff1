// The Tesseract adapter's checks, in the order a request meets them.
#include "ocr/tesseract_provider.h"

#include "ocr/display_path.h"
#include "ocr/model_files.h"

namespace zarvo {

namespace {

// These two names are passed to model_files::select_model together with this provider's three
// message texts.
constexpr std::string_view kProvider = "tesseract";
constexpr std::string_view kDefaultModelId = "tesseract-5.5.2";

// Converts select_model's generic selection into a TesseractModelSelection by moving its model_id
// and location. A failed selection passes its error through unchanged.
OcrResult<TesseractModelSelection> resolve_model_selection(
    const OcrRequest& request, const std::optional<std::filesystem::path>& models_dir) {
  auto selection = model_files::select_model(
      request, models_dir, kProvider, kDefaultModelId,
      {"Tesseract provider received request for ", "unsupported Tesseract model id ",
       "Tesseract needs either a configured models directory or a modelPath request option"});
  if (!selection) return selection.error();
  return TesseractModelSelection{std::move(selection->model_id), std::move(selection->location)};
}

// Both arguments are taken by value so the coroutine frame owns its own copies after the caller
// returns. The recognition runs synchronously once the awaitable is resumed, and nothing in it
// suspends.
boost::asio::awaitable<OcrResult<OcrOutput>> run_recognition(
    std::optional<std::filesystem::path> models_dir, OcrRequest request) {
  OcrResult<OcrOutput> output = tesseract::recognize(models_dir, std::move(request));
  co_return output;
}

}  // namespace

OcrResult<OcrOutput> tesseract::recognize(const std::optional<std::filesystem::path>& models_dir,
                                          OcrRequest request) {
  auto selection = resolve_model_selection(request, models_dir);
  if (!selection) return selection.error();
  // The data directory is looked for under this base, not at the model path itself.
  const std::filesystem::path base = model_files::directory_or_parent(selection->model_path);
  const std::filesystem::path tessdata = base / "tessdata";
  // A tessdata subdirectory of the base is preferred when it exists; otherwise the base itself is
  // checked.
  const std::filesystem::path data_dir = model_files::is_directory(tessdata) ? tessdata : base;
  // Both branches return an error: an existing data directory leads to the not-enabled error, and
  // a missing one names the path that was checked.
  if (model_files::is_directory(data_dir)) {
    return OcrError::Provider("embedded Tesseract runtime is not enabled in this build");
  }
  return OcrError::Provider("Tesseract tessdata directory is missing at " + display_path(data_dir));
}

boost::asio::awaitable<OcrResult<OcrOutput>> TesseractProvider::recognize(
    OcrRequest request) const {
  // models_dir_ is copied into the coroutine, so the awaitable keeps no reference to this
  // provider's member.
  return run_recognition(models_dir_, std::move(request));
}

}  // namespace zarvo
