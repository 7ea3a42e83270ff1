// The platform recognizer's settings for one request: its five options resolved to defaults and
// limits, and the recognition language list made from the request's language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_request.h"
#include "platform/text_recognizer.h"

namespace zarvo {

struct AppleVisionSettings {
  platform::TextRecognitionLevel level = platform::TextRecognitionLevel::Fast;
  bool language_correction = false;
  std::uint32_t max_image_dimension = 1800;  // at least 1
  std::uint32_t tile_rows = 1;               // at least 1
  std::uint32_t tile_columns = 1;            // at least 1
};

// Options that cannot be read as a whole (one value of the wrong type is enough) give every
// default; no error is reported.
AppleVisionSettings resolve_apple_vision_options(const OcrOptions& options);

// ["en-US"], built once per thread.
const std::vector<std::string>& default_recognition_langs();

// One identifier: the trimmed language with the common two- and three-letter codes mapped to a
// region form, any other text passed on unchanged; the default list for an absent or blank one.
std::vector<std::string> recognition_languages(const std::optional<std::string>& language);

}  // namespace zarvo
