// Reading a FrameMetadataSnapshot field by field, with the error texts of the JSON reader the
// desktop app's own tooling uses ("duplicate field `appName`", "invalid type: ..., expected u32").
#include "capture_metadata/frame_metadata_snapshot.h"

#include <array>

#include "strict_json/json_record.h"

namespace zarvo {

namespace {

using strict_json::into;
using strict_json::nullable;
using strict_json::read_text;
using strict_json::read_u32;
using strict_json::RecordField;
using strict_json::WhenAbsent;

using Snapshot = FrameMetadataSnapshot;

// The eight fields in their serialized order, which is also the order of the array form. Every
// field may be left out of an object; the array form carries all eight, null for absent.
constexpr WhenAbsent kOptional = WhenAbsent::UseDefaultInObject;
constexpr std::array<RecordField<Snapshot>, 8> kFields = {{
    {"appBundleId", kOptional, into<&Snapshot::app_bundle_id, nullable<read_text>>},
    {"appName", kOptional, into<&Snapshot::app_name, nullable<read_text>>},
    {"windowTitle", kOptional, into<&Snapshot::window_title, nullable<read_text>>},
    {"windowId", kOptional, into<&Snapshot::window_id, nullable<read_u32>>},
    {"browserUrl", kOptional, into<&Snapshot::browser_url, nullable<read_text>>},
    {"displayId", kOptional, into<&Snapshot::display_id, nullable<read_u32>>},
    {"metadataRedactionReason", kOptional,
     into<&Snapshot::metadata_redaction_reason, nullable<read_text>>},
    {"metadataRedactionSourceId", kOptional,
     into<&Snapshot::metadata_redaction_source_id, nullable<read_text>>},
}};

}  // namespace

JsonReadResult<FrameMetadataSnapshot> FrameMetadataSnapshot::from_json(std::string_view text) {
  return strict_json::read_record_document(text, "struct FrameMetadataSnapshot", kFields);
}

}  // namespace zarvo
