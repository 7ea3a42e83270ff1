// Reading the desktop app's recording settings with the strict record reader.
#include "app_infra/brokered_access/recording_settings_file.h"

#include <array>

#include "strict_json/json_record.h"

namespace zarvo {

namespace {

using strict_json::RecordField;
using strict_json::WhenAbsent;

constexpr std::array<RecordField<RecordingSettingsFile>, 1> kFields = {{
    {"saveDirectory", WhenAbsent::Fail,
     strict_json::into<&RecordingSettingsFile::save_directory, strict_json::read_text>},
}};

}  // namespace

JsonReadResult<RecordingSettingsFile> parse_recording_settings_file(std::string_view text) {
  return strict_json::read_record_document(text, "struct RecordingSettingsFile", kFields);
}

}  // namespace zarvo
