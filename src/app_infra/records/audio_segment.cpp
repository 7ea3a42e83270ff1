// The audio segment row reader.
#include "app_infra/records/audio_segment.h"

#include "app_infra/records/column_read.h"

namespace zarvo {

std::string_view audio_segment_source_kind_as_str(AudioSegmentSourceKind kind) {
  // Every kind other than SystemAudio yields "microphone", and map_audio_segment reads back the
  // same two spellings, so each kind round-trips through the stored text.
  return kind == AudioSegmentSourceKind::SystemAudio ? "system_audio" : "microphone";
}

AppResult<AudioSegment> map_audio_segment(const sql::Row& row) {
  AudioSegment segment;
  std::string source_kind;
  records::ColumnReader columns(row);
  columns.read(segment.id, "id");
  // The kind is read into a local text and converted only after the remaining reads, so the
  // conversion runs even when a read failed; finish then returns the first failure and discards
  // the segment.
  columns.read(source_kind, "source_kind");
  columns.read(segment.source_session_id, "source_session_id");
  columns.read(segment.segment_index, "segment_index");
  columns.read(segment.file_path, "file_path");
  columns.read(segment.started_at, "started_at");
  columns.read(segment.ended_at, "ended_at");
  columns.read(segment.capture_segment_id, "capture_segment_id");
  columns.read(segment.created_at, "created_at");
  columns.read(segment.updated_at, "updated_at");
  // Only exactly "system_audio" gives SystemAudio. "System_Audio", an empty text, or a text left
  // empty by a failed read all become Microphone, and no unknown-kind error is raised.
  segment.source_kind = source_kind == "system_audio" ? AudioSegmentSourceKind::SystemAudio
                                                      : AudioSegmentSourceKind::Microphone;
  return columns.finish(std::move(segment));
}

}  // namespace zarvo
