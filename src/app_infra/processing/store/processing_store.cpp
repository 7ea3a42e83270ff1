// The record statements of ProcessingStore. Each runs on the read pool, fetches all its rows and
// then maps them; one row the reader rejects fails the whole operation.
#include "app_infra/processing/store/processing_store.h"

#include "app_infra/audio_segments/audio_segment_store.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// Rows are mapped in order. The first row the mapper rejects ends the call with that error, and
// rows already mapped are discarded. No rows gives an empty vector.
template <class T, class Mapper>
AppResult<std::vector<T>> map_rows(const std::vector<sql::Row>& rows, Mapper map) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto mapped = map(row);
    if (!mapped) return mapped.error();
    out.push_back(std::move(*mapped));
  }
  return out;
}

}  // namespace

// The LEFT JOIN keeps a frame whose metadata_snapshot_id matches no snapshot row; its
// metadata_snapshot_json is then read as NULL. Columns that exist in both tables (id, created_at,
// updated_at) are qualified with `frames.`.
asio::awaitable<AppResult<std::optional<Frame>>> ProcessingStore::get_frame(std::int64_t id) const {
  auto query = sql::Query(
                   "SELECT frames.id, session_id, file_path, captured_at, width, height, "
                   "equivalence_hint, equivalence_proof, equivalence_version, equivalence_status, "
                   "equivalence_error, frame_metadata_snapshots.snapshot_json AS "
                   "metadata_snapshot_json, frames.created_at, frames.updated_at FROM frames LEFT "
                   "JOIN frame_metadata_snapshots ON frame_metadata_snapshots.id = "
                   "frames.metadata_snapshot_id WHERE frames.id = ?1")
                   .bind(id);
  // There are three outcomes. A fetch failure is wrapped as Sql. No row is an empty optional
  // rather than an error, so callers such as load_job_frame choose the error. A mapping failure
  // from map_frame is returned as it is.
  auto row = co_await pools_.read_pool.fetch_optional(std::move(query));
  if (!row) co_return AppInfraError::Sql(std::move(row).error());
  if (!*row) co_return std::optional<Frame>{};
  auto frame = map_frame(**row);
  if (!frame) co_return frame.error();
  co_return std::optional<Frame>(std::move(*frame));
}

// This delegates to the audio-segment store's lookup on the same read pool, so the columns and
// mapping are the ones that lookup uses.
asio::awaitable<AppResult<std::optional<AudioSegment>>> ProcessingStore::get_audio_segment(
    std::int64_t id) const {
  co_return co_await fetch_audio_segment_by_id(pools_.read_pool, id);
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, FrameMetadataSnapshot>>>
ProcessingStore::get_frame_metadata_snapshots(std::vector<std::int64_t> frame_ids) const {
  std::unordered_map<std::int64_t, FrameMetadataSnapshot> snapshots;
  // The early return means no statement is built or run for an empty id list.
  if (frame_ids.empty()) co_return snapshots;
  sql::QueryBuilder builder(
      "SELECT frames.id AS frame_id, frame_metadata_snapshots.snapshot_json AS "
      "metadata_snapshot_json FROM frames JOIN frame_metadata_snapshots ON "
      "frame_metadata_snapshots.id = frames.metadata_snapshot_id WHERE frames.id IN (");
  // Each id is pushed as a bound value, not spliced as text, and the ids are separated by ", ".
  // Two ids give two bound entries inside the parentheses.
  for (std::size_t i = 0; i < frame_ids.size(); ++i) {
    if (i > 0) builder.push(", ");
    builder.push_bind(frame_ids[i]);
  }
  builder.push(")");
  auto rows = co_await pools_.read_pool.fetch_all(builder.build());
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  // Unlike map_rows, this loop is lenient about the snapshot. An unreadable frame_id fails the
  // whole call, while a snapshot that cannot be read only drops that frame. Because the JOIN is
  // inner, frames without a snapshot row never come back. A repeated id would overwrite its entry
  // through insert_or_assign.
  for (const auto& row : *rows) {
    auto frame_id = row.get<std::int64_t>("frame_id");
    if (!frame_id) co_return AppInfraError::Sql(std::move(frame_id).error());
    auto json = row.get<std::optional<std::string>>("metadata_snapshot_json");
    // A failed read of the text column is skipped the same way as a NULL one, not reported.
    if (!json || !*json) continue;
    auto snapshot = FrameMetadataSnapshot::from_json(**json);
    if (!snapshot) continue;
    snapshots.insert_or_assign(*frame_id, std::move(*snapshot));
  }
  co_return snapshots;
}

// No processor filter is applied. subject_type is bound as ?1 and subject_id as ?2, and the order
// is by descending id.
asio::awaitable<AppResult<std::vector<ProcessingResult>>>
ProcessingStore::list_processing_results_for_subject(ProcessingSubject subject) const {
  auto query = sql::Query(
                   "SELECT id, job_id, subject_type, subject_id, processor, result_text, "
                   "structured_payload_json, processor_version, redaction_detector_version, "
                   "redaction_checked_at, created_at FROM processing_results WHERE subject_type = "
                   "?1 AND subject_id = ?2 ORDER BY id DESC")
                   .bind(std::move(subject.subject_type))
                   .bind(subject.subject_id);
  auto rows = co_await pools_.read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  co_return map_rows<ProcessingResult>(*rows, map_processing_result);
}

// COUNT over the LEFT JOIN counts only matched embedding ids, so a profile with no embeddings gets
// 0. GROUP BY gives one row per profile. Names sort case-insensitively, and equal names fall back
// to id order so the order is stable.
asio::awaitable<AppResult<std::vector<PersonProfile>>> ProcessingStore::list_person_profiles()
    const {
  auto query = sql::Query(
      "SELECT person_profiles.id, person_profiles.display_name, person_profiles.notes, "
      "COUNT(person_voice_embeddings.id) AS embedding_count, person_profiles.is_account_owner, "
      "person_profiles.created_at, person_profiles.updated_at FROM person_profiles LEFT JOIN "
      "person_voice_embeddings ON person_voice_embeddings.person_id = person_profiles.id GROUP BY "
      "person_profiles.id ORDER BY person_profiles.display_name COLLATE NOCASE ASC, "
      "person_profiles.id ASC");
  auto rows = co_await pools_.read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  co_return map_rows<PersonProfile>(*rows, map_person_profile);
}

asio::awaitable<AppResult<std::vector<SpeakerTurnView>>>
ProcessingStore::list_speaker_turns_for_audio_segment(std::int64_t audio_segment_id) const {
  // The INNER JOIN drops turns whose cluster_id has no cluster row. speaker_label is
  // transcript_local_label when that is not NULL, else stable_label. Turns sort by start, then
  // end, then id.
  auto query =
      sql::Query(
          "SELECT speaker_turns.id, speaker_turns.audio_segment_id, speaker_turns.session_id, "
          "speaker_turns.cluster_id, speaker_turns.segment_cluster_id, speaker_turns.start_ms, "
          "speaker_turns.end_ms, speaker_turns.transcript_text, speaker_turns.overlaps, "
          "recording_speaker_clusters.provider_cluster_id, "
          "COALESCE(recording_speaker_clusters.transcript_local_label, "
          "recording_speaker_clusters.stable_label) AS speaker_label, "
          "recording_speaker_clusters.person_id, recording_speaker_clusters.person_link_auto, "
          "recording_speaker_clusters.recognition_person_id, "
          "recording_speaker_clusters.recognition_confidence, "
          "recording_speaker_clusters.recognition_score FROM speaker_turns INNER JOIN "
          "recording_speaker_clusters ON recording_speaker_clusters.id = speaker_turns.cluster_id "
          "WHERE speaker_turns.audio_segment_id = ?1 ORDER BY speaker_turns.start_ms ASC, "
          "speaker_turns.end_ms ASC, speaker_turns.id ASC")
          .bind(audio_segment_id);
  auto rows = co_await pools_.read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  co_return map_rows<SpeakerTurnView>(*rows, map_speaker_turn_view);
}

}  // namespace zarvo
