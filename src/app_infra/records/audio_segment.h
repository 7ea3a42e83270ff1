// AudioSegment: one row of the audio_segments table (one recorded audio file), and its reader,
// shared by every store that reads audio segments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo {

enum class AudioSegmentSourceKind { Microphone, SystemAudio };

// The stored text of a source kind: "microphone" or "system_audio"; queries that filter by kind
// bind exactly these texts.
std::string_view audio_segment_source_kind_as_str(AudioSegmentSourceKind kind);

struct AudioSegment {
  std::int64_t id = 0;
  AudioSegmentSourceKind source_kind = AudioSegmentSourceKind::Microphone;
  std::string source_session_id;
  std::int64_t segment_index = 0;
  std::string file_path;
  std::string started_at;
  std::string ended_at;
  std::optional<std::int64_t> capture_segment_id;
  std::string created_at;
  std::string updated_at;

  bool operator==(const AudioSegment&) const = default;
};

// Reads an audio segment. source_kind is system audio only when the stored text is exactly
// "system_audio"; any other text reads as microphone.
AppResult<AudioSegment> map_audio_segment(const sql::Row& row);

}  // namespace zarvo
