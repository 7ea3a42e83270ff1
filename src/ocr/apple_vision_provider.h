// AppleVisionProvider: the "apple_vision" engine. It prepares the image (decode, scale down to the
// largest side allowed, 8-bit luma, optional tiles) and hands it to the platform's text
// recognizer, then maps, orders and assembles the lines into an OcrOutput.
#pragma once

#include <memory>
#include <vector>

#include "ocr/apple_vision_options.h"
#include "ocr/ocr_provider.h"
#include "platform/text_recognizer.h"

namespace zarvo {

class AppleVisionProvider final : public OcrProvider {
 public:
  explicit AppleVisionProvider(std::shared_ptr<const platform::TextRecognizer> recognizer)
      : recognizer_(std::move(recognizer)) {}

  std::string_view provider() const override { return "apple_vision"; }
  // Does all its work, synchronously, the first time the operation runs.
  boost::asio::awaitable<OcrResult<OcrOutput>> recognize(OcrRequest request) const override;

 private:
  std::shared_ptr<const platform::TextRecognizer> recognizer_;
};

// The whole recognition of one request. It reads the request's image path, language and options
// only.
OcrResult<OcrOutput> recognize_apple_vision_impl(const platform::TextRecognizer& recognizer,
                                                 OcrRequest request);

// One platform request over `image`; its lines, trimmed (blank ones left out) with standardized
// boxes, in the platform's order.
OcrResult<std::vector<OcrObservation>> perform_apple_vision_request(
    const platform::TextRecognizer& recognizer, const platform::GrayscaleImage& image,
    const platform::TextRecognitionSettings& settings);

}  // namespace zarvo
