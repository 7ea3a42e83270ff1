// The alignment statements. Bounds are compared with captured_at as text on purpose: the desktop
// app stores capture times in one offset and form, and the index on captured_at serves the text
// comparison.
#include "app_infra/search/alignment.h"

#include "app_infra/search/capture_times.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

constexpr std::int64_t kAlignmentWindowSeconds = 10;

constexpr const char* kFrameColumns =
    "SELECT frames.id, session_id, file_path, captured_at, width, height, equivalence_hint, "
    "equivalence_proof, equivalence_version, equivalence_status, equivalence_error, "
    "frame_metadata_snapshots.snapshot_json AS metadata_snapshot_json, frames.created_at, "
    "frames.updated_at FROM frames LEFT JOIN frame_metadata_snapshots ON "
    "frame_metadata_snapshots.id = frames.metadata_snapshot_id WHERE session_id = ?1 AND ";

asio::awaitable<AppResult<std::optional<std::string>>> read_session_row(const sql::Pool& pool,
                                                                        sql::Query query) {
  auto row = co_await pool.fetch_optional(std::move(query));
  if (!row) co_return AppInfraError::Sql(std::move(row.error()));
  if (!*row) co_return std::optional<std::string>{};
  auto value = (*row)->get<std::optional<std::string>>("screen_source_session_id");
  if (!value) co_return AppInfraError::Sql(std::move(value.error()));
  co_return normalized_source_session_id(std::move(*value));
}

asio::awaitable<AppResult<std::optional<Frame>>> read_frame_row(const sql::Pool& pool,
                                                                sql::Query query) {
  auto row = co_await pool.fetch_optional(std::move(query));
  if (!row) co_return AppInfraError::Sql(std::move(row.error()));
  if (!*row) co_return std::optional<Frame>{};
  auto frame = map_frame_for_search(**row);
  if (!frame) co_return frame.error();
  co_return std::optional<Frame>(std::move(*frame));
}

AppResult<std::string> bound_text(const Timestamp& t, std::int64_t seconds) {
  auto shifted = shift_seconds(t, seconds);
  if (!shifted) return AppInfraError::FrameBatchFinalize("search alignment timestamp overflow");
  return format_search_timestamp(*shifted);
}

}  // namespace

asio::awaitable<AppResult<std::optional<std::string>>> screen_source_session_id_for_audio_alignment(
    sql::Pool read_pool, AudioSegment segment) {
  if (segment.capture_segment_id) {
    auto query = sql::Query(
                     "SELECT capture_sessions.screen_source_session_id FROM capture_segments JOIN "
                     "capture_sessions ON capture_sessions.capture_session_id = "
                     "capture_segments.capture_session_id WHERE capture_segments.id = ?1 ORDER BY "
                     "capture_sessions.id DESC LIMIT 1")
                     .bind(*segment.capture_segment_id);
    auto found = co_await read_session_row(read_pool, std::move(query));
    if (!found) co_return found.error();
    if (*found) co_return std::move(*found);
  }
  const char* by_session = segment.source_kind == AudioSegmentSourceKind::SystemAudio
                               ? "SELECT screen_source_session_id FROM capture_sessions WHERE "
                                 "system_audio_source_session_id = ?1 ORDER BY id DESC LIMIT 1"
                               : "SELECT screen_source_session_id FROM capture_sessions WHERE "
                                 "microphone_source_session_id = ?1 ORDER BY id DESC LIMIT 1";
  auto query = sql::Query(by_session).bind(std::move(segment.source_session_id));
  co_return co_await read_session_row(read_pool, std::move(query));
}

asio::awaitable<AppResult<std::optional<Frame>>> find_aligned_frame(sql::Pool read_pool,
                                                                    std::string session_id,
                                                                    std::string start) {
  auto t = parse_search_timestamp(start);
  if (!t) co_return t.error();
  // Both bounds are made before any statement runs.
  auto lower = bound_text(*t, -kAlignmentWindowSeconds);
  if (!lower) co_return lower.error();
  auto upper = bound_text(*t, kAlignmentWindowSeconds);
  if (!upper) co_return upper.error();

  auto before = sql::Query(std::string(kFrameColumns) +
                           "captured_at >= ?2 AND captured_at <= ?3 ORDER BY captured_at DESC, "
                           "frames.id DESC LIMIT 1")
                    .bind(session_id)
                    .bind(std::move(*lower))
                    .bind(start);
  auto found = co_await read_frame_row(read_pool, std::move(before));
  if (!found || *found) co_return found;

  auto after = sql::Query(std::string(kFrameColumns) +
                          "captured_at > ?2 AND captured_at <= ?3 ORDER BY captured_at ASC, "
                          "frames.id ASC LIMIT 1")
                   .bind(std::move(session_id))
                   .bind(std::move(start))
                   .bind(std::move(*upper));
  co_return co_await read_frame_row(read_pool, std::move(after));
}

asio::awaitable<AppResult<void>> align_audio_results(sql::Pool read_pool,
                                                     std::vector<AudioSearchResult>& page) {
  for (auto& result : page) {
    result.aligned_frame.reset();
    auto screen_session =
        co_await screen_source_session_id_for_audio_alignment(read_pool, result.segment);
    if (!screen_session) co_return screen_session.error();
    std::vector<std::string> candidates;
    if (*screen_session) candidates.push_back(**screen_session);
    if (candidates.empty() || candidates.front() != result.segment.source_session_id) {
      candidates.push_back(result.segment.source_session_id);
    }
    for (auto& candidate : candidates) {
      auto frame = co_await find_aligned_frame(read_pool, std::move(candidate), result.started_at);
      if (!frame) co_return frame.error();
      if (*frame) {
        result.aligned_frame = std::move(**frame);
        break;
      }
    }
  }
  co_return AppResult<void>{};
}

}  // namespace zarvo::search
