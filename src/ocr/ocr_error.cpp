// Display texts of OcrError.
#include "ocr/ocr_error.h"

#include <stdexcept>

namespace zarvo {

// Only the code's message text is kept, so two Io errors compare equal when their texts match.
OcrError OcrError::Io(std::error_code code) { return OcrError(Kind::Io, code.message()); }
OcrError OcrError::Json(std::string text) { return OcrError(Kind::Json, std::move(text)); }
OcrError OcrError::Provider(std::string text) { return OcrError(Kind::Provider, std::move(text)); }

// The final return is reached only by a kind value outside the enum.
std::string OcrError::message() const {
  switch (kind_) {
    case Kind::Io:
      return "io error: " + detail_;
    case Kind::Json:
      return "json error: " + detail_;
    case Kind::Provider:
      return "ocr provider error: " + detail_;
  }
  return detail_;
}

void throw_exception_from_error(const OcrError& error, const boost::source_location&) {
  throw std::logic_error("unchecked OCR error: " + error.message());
}

}  // namespace zarvo
