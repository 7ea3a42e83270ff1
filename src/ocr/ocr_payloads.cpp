// Reading the frozen recognition payloads and the platform recognizer's options.
#include "ocr/ocr_payloads.h"

#include <array>

#include "ocr/json_record.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

using json_record::Decoded;
using json_record::FieldError;
using json_record::keep;
using json_record::RecordField;
using json_record::RecordShape;
using nlohmann::json;

// The provider of a missing payload and of every converted legacy payload.
constexpr std::string_view kPlatformProvider = "apple_vision";

// Field order is also the array order and the sink's index. Only provider is required; the array
// form must hold provider, modelId and language, with options optional. Only options lets a
// repeated key inside its value keep the last value.
constexpr std::array<RecordField, 4> kFrozenFields = {{
    {"provider", true, false},
    {"modelId", false, false},
    {"language", false, false},
    {"options", false, true},
}};
constexpr RecordShape kFrozenShape{"struct FrozenOcrPayload", kFrozenFields, 3};

constexpr std::array<RecordField, 3> kLegacyFields = {{
    {"language", false, false},
    {"recognitionMode", false, false},
    {"languageCorrection", false, false},
}};
constexpr RecordShape kLegacyShape{"struct LegacyAppleVisionPayload", kLegacyFields, 3};

// These options are read only through read_record_value, which refuses arrays, so this shape's
// array count is not consulted.
constexpr std::array<RecordField, 5> kOptionFields = {{
    {"recognitionMode", false, false},
    {"languageCorrection", false, false},
    {"maxImageDimension", false, false},
    {"tileRows", false, false},
    {"tileColumns", false, false},
}};
constexpr RecordShape kOptionsShape{"struct AppleVisionRequestOptions", kOptionFields, 5};

// Exact, case-sensitive match.
Decoded<OcrRecognitionMode> mode_named(const std::string& name) {
  if (name == "fast") return OcrRecognitionMode::Fast;
  if (name == "accurate") return OcrRecognitionMode::Accurate;
  return FieldError{"unknown variant `" + name +
                    "`, expected variant identifier `fast` or `accurate`"};
}

// The mode's name, or an object whose single key is the name and whose value is null.
Decoded<std::optional<OcrRecognitionMode>> optional_mode(const json& value) {
  if (value.is_null()) return std::optional<OcrRecognitionMode>();
  // Starts as a refusal so that every branch has to assign a mode.
  Decoded<OcrRecognitionMode> mode = FieldError{};
  if (value.is_string()) {
    mode = mode_named(value.get<std::string>());
  } else if (value.is_object()) {
    if (value.size() != 1) {
      return FieldError{"invalid length " + std::to_string(value.size()) +
                        ", expected map with a single key naming a variant identifier"};
    }
    // {"fast": null} reads as Fast; {} fails with "invalid length 0"; {"fast": 1} fails with
    // "invalid type: integer `1`, expected unit variant".
    const auto& [name, unit] = *value.get_ref<const json::object_t&>().begin();
    mode = mode_named(name);
    // An unknown name is reported before its value is examined.
    if (mode && !unit.is_null()) return json_record::invalid_type(unit, "unit variant");
  } else {
    return json_record::invalid_type(value, "string or map");
  }
  if (!mode) return mode.error();
  return std::optional<OcrRecognitionMode>(*mode);
}

}  // namespace

std::string_view recognition_mode_text(OcrRecognitionMode mode) {
  // Any mode but Accurate reads as "fast".
  return mode == OcrRecognitionMode::Accurate ? "accurate" : "fast";
}

JsonReadResult<FrozenOcrPayload> FrozenOcrPayload::from_json(std::string_view text) {
  FrozenOcrPayload payload;
  auto read = json_record::read_record_text(
      text, kFrozenShape, [&](std::size_t index, json& value) -> Decoded<void> {
        // Indexes follow kFrozenFields, so the default branch is options; the same indexes serve
        // the array form.
        switch (index) {
          case 0:
            return keep(payload.provider, json_record::text(value));
          case 1:
            return keep(payload.model_id, json_record::optional_text(value));
          case 2:
            return keep(payload.language, json_record::optional_text(value));
          default:
            return keep(payload.options, json_record::object_map(value));
        }
      });
  if (!read) return read.error();
  return payload;
}

OcrResult<FrozenOcrPayload> FrozenOcrPayload::from_payload_json(
    const std::optional<std::string>& payload_json) {
  // No payload reads as the platform provider with no other settings.
  if (!payload_json) return FrozenOcrPayload{std::string(kPlatformProvider), {}, {}, {}};
  if (auto frozen = from_json(*payload_json)) return std::move(*frozen);
  // Text the frozen form refuses is tried as the legacy form, and only the legacy error is kept;
  // e.g. {"language":"en"} lacks provider, so it is read as a legacy payload.
  auto legacy = LegacyAppleVisionPayload::from_json(*payload_json);
  if (!legacy) return OcrError::Json(legacy.error().to_string());
  return legacy->to_frozen();
}

OcrRequest FrozenOcrPayload::to_request(std::filesystem::path image_path) const {
  return OcrRequest{std::move(image_path), provider, model_id, language, options};
}

JsonReadResult<LegacyAppleVisionPayload> LegacyAppleVisionPayload::from_json(
    std::string_view text) {
  LegacyAppleVisionPayload payload;
  auto read = json_record::read_record_text(
      text, kLegacyShape, [&](std::size_t index, json& value) -> Decoded<void> {
        switch (index) {
          case 0:
            return keep(payload.language, json_record::optional_text(value));
          case 1:
            return keep(payload.recognition_mode, optional_mode(value));
          default:
            return keep(payload.language_correction, json_record::optional_boolean(value));
        }
      });
  if (!read) return read.error();
  return payload;
}

// Language is trimmed and dropped when blank; mode and correction move to the option keys that
// AppleVisionRequestOptions reads. Example: {"language":" en ","recognitionMode":"accurate"} gives
// language "en" and options {"recognitionMode":"accurate"}.
FrozenOcrPayload LegacyAppleVisionPayload::to_frozen() const {
  FrozenOcrPayload frozen{std::string(kPlatformProvider), {}, {}, {}};
  if (language) {
    const std::string_view trimmed = text::trim_white_space(*language);
    if (!trimmed.empty()) frozen.language.emplace(trimmed);
  }
  if (recognition_mode) {
    frozen.options["recognitionMode"] = std::string(recognition_mode_text(*recognition_mode));
  }
  if (language_correction) frozen.options["languageCorrection"] = *language_correction;
  return frozen;
}

// The options are read as one object value: keys it does not know, such as modelPath, are skipped,
// and a refusal becomes OcrError::Json with the field's message and no position.
boost::system::result<AppleVisionRequestOptions, OcrError> AppleVisionRequestOptions::from_options(
    const OcrOptions& options) {
  AppleVisionRequestOptions read_options;
  auto read = json_record::read_record_value(
      json(options), kOptionsShape, [&](std::size_t index, json& value) -> Decoded<void> {
        switch (index) {
          case 0:
            return keep(read_options.recognition_mode, optional_mode(value));
          case 1:
            return keep(read_options.language_correction, json_record::optional_boolean(value));
          case 2:
            return keep(read_options.max_image_dimension, json_record::optional_unsigned_32(value));
          case 3:
            return keep(read_options.tile_rows, json_record::optional_unsigned_32(value));
          default:
            return keep(read_options.tile_columns, json_record::optional_unsigned_32(value));
        }
      });
  if (!read) return OcrError::Json(read.error().message);
  return read_options;
}

}  // namespace zarvo
