// OcrOutput: the result of one recognition, and the compact structured payload that describes it
// in the capture index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_error.h"

namespace zarvo {

// With the "normalized" space and "lower_left" origin: x and y are the box's lower-left corner as
// fractions of the image width and height from its left and bottom edges.
struct OcrBoundingBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const OcrBoundingBox&) const = default;
};

// One recognized line; the text is already trimmed by the provider.
struct OcrObservation {
  std::string text;
  OcrBoundingBox bounding_box;
  float confidence = 0;

  bool operator==(const OcrObservation&) const = default;
};

struct OcrProvenance {
  std::string provider;
  std::optional<std::string> model_id;

  bool operator==(const OcrProvenance&) const = default;
};

struct OcrOutput {
  std::string text;  // the recognized lines joined in output order
  std::string coordinate_space = "normalized";
  std::string coordinate_origin = "lower_left";
  std::string provider;
  std::vector<OcrObservation> observations;
  std::optional<std::string> model_id;
  std::optional<OcrProvenance> provenance;
  std::uint32_t schema_version = 2;
  // A free-form version of the engine that served the request.
  std::optional<std::string> provider_version;

  // The stored description: compact JSON with box values rounded to 3 places in 64-bit and the
  // confidence in 32-bit arithmetic. Text and provider version are not part of it. Fails with
  // OcrError::Json only when a text is not valid UTF-8.
  OcrResult<std::string> structured_payload_json() const;

  bool operator==(const OcrOutput&) const = default;
};

}  // namespace zarvo
