// TesseractProvider: the "tesseract" engine adapter. The engine is not part of this build: the
// adapter checks the request and the model files it names, then reports the first thing missing
// or that the engine is not enabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ocr/ocr_provider.h"

namespace zarvo {

struct TesseractModelSelection {
  std::string model_id;
  std::filesystem::path model_path;
};

namespace tesseract {

// Every outcome in this build is an OcrError::Provider. Without a models directory only the
// `modelPath` option can name the model.
OcrResult<OcrOutput> recognize(const std::optional<std::filesystem::path>& models_dir,
                               OcrRequest request);

}  // namespace tesseract

class TesseractProvider final : public OcrProvider {
 public:
  explicit TesseractProvider(std::filesystem::path models_dir)
      : models_dir_(std::move(models_dir)) {}

  const std::filesystem::path& models_dir() const { return models_dir_; }

  std::string_view provider() const override { return "tesseract"; }
  boost::asio::awaitable<OcrResult<OcrOutput>> recognize(OcrRequest request) const override;

 private:
  std::filesystem::path models_dir_;
};

}  // namespace zarvo
