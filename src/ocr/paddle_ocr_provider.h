// PaddleOcrProvider: the "paddle_ocr" engine adapter. The engine is not part of this build: the
// adapter resolves the model bundle the request names, checks its manifest and files, then
// reports the first thing wrong or that the runtime is not enabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ocr/ocr_provider.h"
#include "ocr/paddle_ocr_manifest.h"

namespace zarvo {

struct PaddleOcrModelSelection {
  std::string model_id;
  std::filesystem::path bundle_dir;
};

// A bundle whose manifest was read (or defaulted) and whose three files exist.
struct PaddleOcrBundleLayout {
  std::filesystem::path root;
  PaddleOcrBundleManifest manifest;
  std::filesystem::path detection_model_path;
  std::filesystem::path recognition_model_path;
  std::filesystem::path charset_path;
};

namespace paddle {

OcrResult<PaddleOcrModelSelection> resolve_model_selection(
    const OcrRequest& request, const std::optional<std::filesystem::path>& models_dir);

OcrResult<PaddleOcrBundleLayout> bundle_layout(const std::filesystem::path& bundle_dir);

}  // namespace paddle

class PaddleOcrProvider final : public OcrProvider {
 public:
  explicit PaddleOcrProvider(std::filesystem::path models_dir)
      : models_dir_(std::move(models_dir)) {}

  const std::filesystem::path& models_dir() const { return models_dir_; }

  std::string_view provider() const override { return "paddle_ocr"; }
  boost::asio::awaitable<OcrResult<OcrOutput>> recognize(OcrRequest request) const override;

 private:
  std::filesystem::path models_dir_;
};

}  // namespace zarvo
