// OcrProvider: the interface of a text-recognition engine.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "ocr/ocr_error.h"
#include "ocr/ocr_output.h"
#include "ocr/ocr_request.h"

namespace zarvo {

class OcrProvider {
 public:
  virtual ~OcrProvider() = default;

  // The engine's fixed id ("apple_vision", "tesseract", "paddle_ocr").
  virtual std::string_view provider() const = 0;

  // Recognizes the request's image. The request is taken by value so the operation owns it; the
  // engines of this program finish their work the first time the operation runs.
  virtual boost::asio::awaitable<OcrResult<OcrOutput>> recognize(OcrRequest request) const = 0;
};

}  // namespace zarvo
