// recording-settings.json as the broker reads it: only `saveDirectory`, the path of the save
// directory. The desktop app writes the file and may keep any other keys in it.
#pragma once

#include <string>
#include <string_view>

#include "strict_json/strict_json_reader.h"

namespace zarvo {

struct RecordingSettingsFile {
  std::string save_directory;
};

// An object whose `saveDirectory` is a string (other keys are skipped whatever they hold, a
// repeated `saveDirectory` is refused), or an array holding exactly that one string.
JsonReadResult<RecordingSettingsFile> parse_recording_settings_file(std::string_view text);

}  // namespace zarvo
