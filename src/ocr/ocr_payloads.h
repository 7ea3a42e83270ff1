// The frozen job payloads from which a recognition request is made (the current form and the older
// platform-only form), the recognition mode, and the platform recognizer's options as a request's
// options map holds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ocr/ocr_error.h"
#include "ocr/ocr_request.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo {

enum class OcrRecognitionMode { Fast, Accurate };

// "fast" or "accurate", the mode's JSON text.
std::string_view recognition_mode_text(OcrRecognitionMode mode);

// The provider choice frozen into a text-recognition job.
struct FrozenOcrPayload {
  std::string provider;
  std::optional<std::string> model_id;
  std::optional<std::string> language;  // as written, blanks kept
  OcrOptions options;

  // No payload stands for the platform recognizer with no settings. A text that is not a frozen
  // payload is read as the older platform payload; when that fails too, the error is the older
  // reading's, as OcrError::Json.
  static OcrResult<FrozenOcrPayload> from_payload_json(
      const std::optional<std::string>& payload_json);
  // The text read strictly as this record, with no fallback.
  static JsonReadResult<FrozenOcrPayload> from_json(std::string_view text);

  OcrRequest to_request(std::filesystem::path image_path) const;

  bool operator==(const FrozenOcrPayload&) const = default;
};

// The older payload, which always meant the platform recognizer. Null counts as absent.
struct LegacyAppleVisionPayload {
  std::optional<std::string> language;
  std::optional<OcrRecognitionMode> recognition_mode;
  std::optional<bool> language_correction;

  static JsonReadResult<LegacyAppleVisionPayload> from_json(std::string_view text);

  // Provider "apple_vision", the language trimmed (absent when blank), and at most the two
  // options this payload can carry.
  FrozenOcrPayload to_frozen() const;
};

// The platform recognizer's options as given; null counts as absent.
struct AppleVisionRequestOptions {
  std::optional<OcrRecognitionMode> recognition_mode;
  std::optional<bool> language_correction;
  std::optional<std::uint32_t> max_image_dimension;
  std::optional<std::uint32_t> tile_rows;
  std::optional<std::uint32_t> tile_columns;

  // Fails as a whole, with the reader's message, on the first value of the wrong type.
  static boost::system::result<AppleVisionRequestOptions, OcrError> from_options(
      const OcrOptions& options);
};

}  // namespace zarvo
