// The speaker turn row reader.
#include "app_infra/records/speaker_turn.h"

#include <algorithm>

#include "app_infra/records/column_read.h"

namespace zarvo {

AppResult<SpeakerTurnView> map_speaker_turn_view(const sql::Row& row) {
  SpeakerTurnView turn;
  // The score is read as a double into a local and stored on the turn only after every read,
  // because the field holds a float.
  std::optional<double> recognition_score;
  records::ColumnReader columns(row);
  columns.read(turn.id, "id");
  columns.read(turn.audio_segment_id, "audio_segment_id");
  columns.read(turn.session_id, "session_id");
  columns.read(turn.cluster_id, "cluster_id");
  columns.read(turn.segment_cluster_id, "segment_cluster_id");
  columns.read(turn.provider_cluster_id, "provider_cluster_id");
  columns.read(turn.speaker_label, "speaker_label");
  columns.read(turn.person_id, "person_id");
  columns.read(turn.person_link_auto, "person_link_auto");
  columns.read(turn.recognition_person_id, "recognition_person_id");
  columns.read(turn.recognition_confidence, "recognition_confidence");
  columns.read(recognition_score, "recognition_score");
  columns.read(turn.start_ms, "start_ms");
  columns.read(turn.end_ms, "end_ms");
  columns.read(turn.transcript_text, "transcript_text");
  columns.read(turn.overlaps, "overlaps");
  // Narrowing rounds to the nearest float; for example, a stored 0.1 becomes 0.100000001490116.
  if (recognition_score) turn.recognition_score = static_cast<float>(*recognition_score);
  // The clamping happens after the reads: a start of -250 becomes 0. end_ms is clamped on its own
  // and is never compared with start_ms, so a turn with start 500 and end -1 reads as 500 to 0.
  turn.start_ms = std::max<std::int64_t>(turn.start_ms, 0);
  turn.end_ms = std::max<std::int64_t>(turn.end_ms, 0);
  return columns.finish(std::move(turn));
}

}  // namespace zarvo
