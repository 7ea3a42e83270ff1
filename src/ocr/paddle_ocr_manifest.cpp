// Reading the PaddleOCR bundle manifest.
#include "ocr/paddle_ocr_manifest.h"

#include <array>

#include "ocr/json_record.h"

namespace zarvo {

namespace {

using json_record::Decoded;
using json_record::keep;
using json_record::RecordField;
using json_record::RecordShape;
using nlohmann::json;

// Field order is the index the reader callback switches on: 0 is "version", 1 "detection", 2
// "recognition".
constexpr std::array<RecordField, 3> kManifestFields = {{
    {"version", false, false},
    {"detection", false, false},
    {"recognition", false, false},
}};
// These top-level keys are read under the record's name; the nested detection and recognition
// objects are read against their own shapes below.
constexpr RecordShape kManifestShape{"struct PaddleOcrBundleManifest", kManifestFields, 0};

// Indexes 0 to 5 here match the cases of read_detection, so adding or reordering a key means
// changing both together.
constexpr std::array<RecordField, 6> kDetectionFields = {{
    {"modelPath", false, false},
    {"maxSideLen", false, false},
    {"scoreThreshold", false, false},
    {"minArea", false, false},
    {"boxBorder", false, false},
    {"maxBoxes", false, false},
}};
constexpr RecordShape kDetectionShape{"struct PaddleDetectionConfig", kDetectionFields, 0};

// Indexes 0 to 4 match read_recognition's cases; the last field falls to the default branch, so a
// new key appended here would be read as batchSize unless a case is added for it.
constexpr std::array<RecordField, 5> kRecognitionFields = {{
    {"modelPath", false, false},
    {"charsetPath", false, false},
    {"targetHeight", false, false},
    {"minScore", false, false},
    {"batchSize", false, false},
}};
constexpr RecordShape kRecognitionShape{"struct PaddleRecognitionConfig", kRecognitionFields, 0};

Decoded<void> read_detection(const json& value, PaddleDetectionConfig& config) {
  // Each case decodes one key's value with the reader for that member's type (unsigned 32 or 64
  // bit, 32-bit float, text) and stores it through keep into the caller's config, whose other
  // members keep the header's defaults.
  return json_record::read_record_value(
      value, kDetectionShape, [&](std::size_t index, json& field) -> Decoded<void> {
        switch (index) {
          case 0:
            return keep(config.model_path, json_record::text(field));
          case 1:
            return keep(config.max_side_len, json_record::unsigned_32(field));
          case 2:
            return keep(config.score_threshold, json_record::float_32(field));
          case 3:
            return keep(config.min_area, json_record::unsigned_32(field));
          case 4:
            return keep(config.box_border, json_record::unsigned_32(field));
          default:
            return keep(config.max_boxes, json_record::unsigned_64(field));
        }
      });
}

Decoded<void> read_recognition(const json& value, PaddleRecognitionConfig& config) {
  // Same scheme as read_detection, for the recognition object's two paths and three numbers.
  return json_record::read_record_value(
      value, kRecognitionShape, [&](std::size_t index, json& field) -> Decoded<void> {
        switch (index) {
          case 0:
            return keep(config.model_path, json_record::text(field));
          case 1:
            return keep(config.charset_path, json_record::text(field));
          case 2:
            return keep(config.target_height, json_record::unsigned_32(field));
          case 3:
            return keep(config.min_score, json_record::float_32(field));
          default:
            return keep(config.batch_size, json_record::unsigned_64(field));
        }
      });
}

}  // namespace

JsonReadResult<PaddleOcrBundleManifest> PaddleOcrBundleManifest::from_json(std::string_view text) {
  PaddleOcrBundleManifest manifest;
  // The manifest is filled in place while the text is read, so the nested readers decode detection
  // and recognition directly into its members.
  auto read = json_record::read_record_text(
      text, kManifestShape, [&](std::size_t index, json& value) -> Decoded<void> {
        switch (index) {
          case 0:
            // Only version is read with optional_text, matching the header's rule that null stands
            // for absent at this key alone.
            return keep(manifest.version, json_record::optional_text(value));
          case 1:
            return read_detection(value, manifest.detection);
          default:
            return read_recognition(value, manifest.recognition);
        }
      });
  // On any error the partly filled manifest is dropped and only the reader's error is returned.
  if (!read) return read.error();
  return manifest;
}

}  // namespace zarvo
