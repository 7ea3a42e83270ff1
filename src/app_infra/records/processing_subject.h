// ProcessingSubject: what a processing result is about, a frame or an audio segment, as the
// processing_results table names it (subject_type, subject_id).
#pragma once

#include <cstdint>
#include <string>

namespace zarvo {

struct ProcessingSubject {
  std::string subject_type;  // "frame" or "audio_segment"
  std::int64_t subject_id = 0;

  static ProcessingSubject frame(std::int64_t id) { return {"frame", id}; }
  static ProcessingSubject audio_segment(std::int64_t id) { return {"audio_segment", id}; }

  bool operator==(const ProcessingSubject&) const = default;
};

}  // namespace zarvo
