// Fuzzes the frame metadata snapshot reader. A snapshot it reads holds the values that nlohmann's
// parser finds under the eight keys (null and absence both reading as absent), and reads back the
// same from its object and its array form; every refusal stands at a line and column inside the
// text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "capture_metadata/frame_metadata_snapshot.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/json_error_position.h"

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json value_of(const std::optional<T>& field) {
  return field ? Json(*field) : Json(nullptr);
}

// The snapshot's eight fields in their declared order, null for absent.
Json object_form(const FrameMetadataSnapshot& snapshot) {
  return Json{{"appBundleId", value_of(snapshot.app_bundle_id)},
              {"appName", value_of(snapshot.app_name)},
              {"windowTitle", value_of(snapshot.window_title)},
              {"windowId", value_of(snapshot.window_id)},
              {"browserUrl", value_of(snapshot.browser_url)},
              {"displayId", value_of(snapshot.display_id)},
              {"metadataRedactionReason", value_of(snapshot.metadata_redaction_reason)},
              {"metadataRedactionSourceId", value_of(snapshot.metadata_redaction_source_id)}};
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  const auto snapshot = FrameMetadataSnapshot::from_json(text);
  if (!snapshot) {
    fuzz::check_json_error_position(snapshot.error(), text, "snapshot");
    return 0;
  }
  const Json object = object_form(*snapshot);
  const Json theirs = Json::parse(text, nullptr, false);
  fuzz::check(!theirs.is_discarded(), "a snapshot read is JSON", text);
  if (theirs.is_object()) {
    for (const auto& [key, value] : object.items()) {
      const bool present = theirs.contains(key) && !theirs[key].is_null();
      fuzz::check(present ? theirs[key] == value : value.is_null(),
                  "each field holds the value under its key", text, key);
    }
  } else {
    fuzz::check(theirs.is_array() && theirs.size() == 8,
                "a snapshot is an object or an array of eight", text);
    std::size_t index = 0;
    for (const auto& [key, value] : object.items()) {
      const bool present = index < theirs.size() && !theirs[index].is_null();
      fuzz::check(present ? theirs[index] == value : value.is_null(),
                  "each field holds the value at its place", text, key);
      ++index;
    }
  }

  Json array = Json::array();
  for (const auto& [key, value] : object.items()) array.push_back(value);
  for (const Json& form : {object, array}) {
    const std::string written = form.dump();
    const auto reread = FrameMetadataSnapshot::from_json(written);
    fuzz::check(reread && *reread == *snapshot, "a snapshot written back reads the same", text,
                written);
  }
  return 0;
}
