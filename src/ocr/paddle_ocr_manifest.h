// The manifest at the root of a PaddleOCR model bundle: where the detection and recognition models
// and the character set lie, with the engine's numeric settings, which this build carries unused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strict_json/strict_json_reader.h"

namespace zarvo {

struct PaddleDetectionConfig {
  std::string model_path = "det/model.mnn";  // relative to the bundle root
  std::uint32_t max_side_len = 960;
  float score_threshold = 0.3F;
  std::uint32_t min_area = 16;
  std::uint32_t box_border = 5;
  std::uint64_t max_boxes = 128;
};

struct PaddleRecognitionConfig {
  std::string model_path = "rec/model.mnn";      // relative to the bundle root
  std::string charset_path = "rec/charset.txt";  // relative to the bundle root
  std::uint32_t target_height = 48;
  float min_score = 0.3F;
  std::uint64_t batch_size = 8;
};

// Keys other than the known ones are ignored and a repeated key fails. Null stands for absent only
// at "version"; every other null fails, and integers must be written without fraction or exponent.
struct PaddleOcrBundleManifest {
  std::optional<std::string> version;
  PaddleDetectionConfig detection;
  PaddleRecognitionConfig recognition;

  static JsonReadResult<PaddleOcrBundleManifest> from_json(std::string_view text);
};

}  // namespace zarvo
