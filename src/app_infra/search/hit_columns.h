// The column lists that every hit statement selects, shared by the keyword statements and the
// vector probe's row statements so that both feed the same row readers. Fixed SQL text only.
#pragma once

#include <string_view>

namespace zarvo::search::hit_columns {

// "SELECT" and the screen document's columns up to its text, with a trailing ", ".
inline constexpr std::string_view kFrameDocument =
    "SELECT search_documents.id AS document_id, search_documents.group_key, "
    "search_documents.app_bundle_id, search_documents.app_name, search_documents.window_title, "
    "search_documents.text_source_kind, ";

// "SELECT" and the audio document's columns up to its text, with a trailing ", ".
inline constexpr std::string_view kAudioDocument =
    "SELECT search_documents.id AS document_id, search_documents.group_key, "
    "search_documents.span_start_ms, search_documents.span_end_ms, "
    "search_documents.absolute_start_at, search_documents.absolute_end_at, ";

// The frame and the document's secret count. A document whose text was reused from an equivalent
// frame counts the redactions of that processing result; any other counts its frame's.
inline constexpr std::string_view kFrameAndRedactions =
    "frames.id, frames.session_id, frames.file_path, frames.captured_at, frames.width, "
    "frames.height, frames.equivalence_hint, frames.equivalence_proof, "
    "frames.equivalence_version, frames.equivalence_status, frames.equivalence_error, "
    "frame_metadata_snapshots.snapshot_json AS metadata_snapshot_json, frames.created_at, "
    "frames.updated_at, COALESCE((SELECT COUNT(*) FROM secret_redactions WHERE "
    "secret_redactions.anchor_type = 'frame' AND ((search_documents.text_source_kind = "
    "'equivalent_reuse' AND search_documents.processing_result_id IS NOT NULL AND "
    "secret_redactions.processing_result_id = search_documents.processing_result_id) OR "
    "((search_documents.text_source_kind != 'equivalent_reuse' OR "
    "search_documents.processing_result_id IS NULL) AND secret_redactions.frame_id = "
    "frames.id))), 0) AS secret_redaction_count";

// The audio segment and the secret count of its texts.
inline constexpr std::string_view kSegmentAndRedactions =
    "audio_segments.id, audio_segments.source_kind, audio_segments.source_session_id, "
    "audio_segments.segment_index, audio_segments.file_path, audio_segments.started_at, "
    "audio_segments.ended_at, audio_segments.capture_segment_id, audio_segments.created_at, "
    "audio_segments.updated_at, COALESCE((SELECT COUNT(*) FROM secret_redactions WHERE "
    "secret_redactions.anchor_type = 'audio' AND secret_redactions.audio_segment_id = "
    "audio_segments.id), 0) AS secret_redaction_count";

}  // namespace zarvo::search::hit_columns
