// The job a processor is handed. Jobs are created by the desktop app's queue; this program only
// reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zarvo {

struct ProcessingJob {
  std::string subject_type;                 // "frame" or "audio_segment"
  std::string processor;                    // the processor name recorded on the job
  std::optional<std::string> payload_json;  // the frozen payload naming the engine and settings
  std::int64_t subject_id = 0;
};

}  // namespace zarvo
