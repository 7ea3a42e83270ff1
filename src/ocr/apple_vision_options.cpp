// Resolving the platform recognizer's options and languages.
#include "ocr/apple_vision_options.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "ocr/ocr_payloads.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

// Exact lower-case codes only: "FR" or "en-GB" are passed on as written.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kLanguageIdentifiers = {{
    {"en", "en-US"},
    {"eng", "en-US"},
    {"fr", "fr-FR"},
    {"fra", "fr-FR"},
    {"fre", "fr-FR"},
    {"de", "de-DE"},
    {"deu", "de-DE"},
    {"ger", "de-DE"},
    {"es", "es-ES"},
    {"spa", "es-ES"},
    {"it", "it-IT"},
    {"ita", "it-IT"},
    {"pt", "pt-PT"},
    {"por", "pt-PT"},
}};

}  // namespace

// Starts from the struct's defaults and returns them untouched when the options cannot be read.
// Each value that is present overrides its default, and max() lifts a zero to 1, so tile_rows 0
// becomes 1. Only Accurate moves the level away from Fast.
AppleVisionSettings resolve_apple_vision_options(const OcrOptions& options) {
  AppleVisionSettings settings;
  auto read = AppleVisionRequestOptions::from_options(options);
  if (!read) return settings;
  if (read->recognition_mode == OcrRecognitionMode::Accurate) {
    settings.level = platform::TextRecognitionLevel::Accurate;
  }
  settings.language_correction = read->language_correction.value_or(false);
  settings.max_image_dimension =
      std::max<std::uint32_t>(1, read->max_image_dimension.value_or(1800));
  settings.tile_rows = std::max<std::uint32_t>(1, read->tile_rows.value_or(1));
  settings.tile_columns = std::max<std::uint32_t>(1, read->tile_columns.value_or(1));
  return settings;
}

const std::vector<std::string>& default_recognition_langs() {
  // With thread_local, each thread builds its own list once and callers get a reference to it.
  // recognition_languages copies the list into the vector it returns.
  thread_local const std::vector<std::string> languages{"en-US"};
  return languages;
}

// Codes must match the trimmed text exactly: " fr " gives ["fr-FR"], "FR" gives ["FR"], and an
// absent or all-white-space language gives ["en-US"].
std::vector<std::string> recognition_languages(const std::optional<std::string>& language) {
  if (!language) return default_recognition_langs();
  const std::string_view trimmed = text::trim_white_space(*language);
  if (trimmed.empty()) return default_recognition_langs();
  for (const auto& [code, identifier] : kLanguageIdentifiers) {
    if (code == trimmed) return {std::string(identifier)};
  }
  return {std::string(trimmed)};
}

}  // namespace zarvo
