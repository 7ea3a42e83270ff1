// FrameMetadataSnapshot: the app, window and URL that were on screen when a frame was captured,
// as the desktop app stores them in JSON (one object, or an array of the eight fields in order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strict_json/strict_json_reader.h"

namespace zarvo {

struct FrameMetadataSnapshot {
  std::optional<std::string> app_bundle_id;                 // "appBundleId"
  std::optional<std::string> app_name;                      // "appName"
  std::optional<std::string> window_title;                  // "windowTitle"
  std::optional<std::uint32_t> window_id;                   // "windowId"
  std::optional<std::string> browser_url;                   // "browserUrl"
  std::optional<std::uint32_t> display_id;                  // "displayId"
  std::optional<std::string> metadata_redaction_reason;     // "metadataRedactionReason"
  std::optional<std::string> metadata_redaction_source_id;  // "metadataRedactionSourceId"

  // Reads one JSON document. Unknown keys are skipped, a key given twice is refused, null reads as
  // absent, and the two ids must be integers from 0 to 4294967295.
  static JsonReadResult<FrameMetadataSnapshot> from_json(std::string_view text);

  bool operator==(const FrameMetadataSnapshot&) const = default;
};

}  // namespace zarvo
