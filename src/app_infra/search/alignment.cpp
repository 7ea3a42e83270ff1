// The alignment statements. Bounds are compared with captured_at as text on purpose: the desktop
// app stores capture times in one offset and form, and the index on captured_at serves the text
// comparison.
#include "app_infra/search/alignment.h"

#include "app_infra/search/capture_times.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// The window is taken on both sides of a result's start. For a start of 12:00:30, frames from
// 12:00:20 through 12:00:40 qualify.
constexpr std::int64_t kAlignmentWindowSeconds = 10;

// The prefix ends in "AND " so that each caller appends its own captured_at condition, and ?1 is
// always the session id. The LEFT JOIN keeps frames without a snapshot; they give a NULL
// metadata_snapshot_json, which map_frame reads as no metadata.
constexpr const char* kFrameColumns =
    "SELECT frames.id, session_id, file_path, captured_at, width, height, equivalence_hint, "
    "equivalence_proof, equivalence_version, equivalence_status, equivalence_error, "
    "frame_metadata_snapshots.snapshot_json AS metadata_snapshot_json, frames.created_at, "
    "frames.updated_at FROM frames LEFT JOIN frame_metadata_snapshots ON "
    "frame_metadata_snapshots.id = frames.metadata_snapshot_id WHERE session_id = ?1 AND ";

// When no row matches, the result is none. A matched row's value, whether NULL or not, is handed
// to normalized_source_session_id, and that result is returned.
AppResult<std::optional<std::string>> read_session_row(sql::Connection& c,
                                                       const sql::Query& query) {
  auto row = c.fetch_optional(query);
  if (!row) return AppInfraError::Sql(std::move(row).error());
  if (!*row) return std::optional<std::string>{};
  auto value = (*row)->get<std::optional<std::string>>("screen_source_session_id");
  if (!value) return AppInfraError::Sql(std::move(value).error());
  return normalized_source_session_id(std::move(*value));
}

// At most one row is fetched. A row that fails to map, for example one with an unknown
// equivalence_status, fails the whole alignment instead of being skipped.
AppResult<std::optional<Frame>> read_frame_row(sql::Connection& c, const sql::Query& query) {
  auto row = c.fetch_optional(query);
  if (!row) return AppInfraError::Sql(std::move(row).error());
  if (!*row) return std::optional<Frame>{};
  auto frame = map_frame_for_search(**row);
  if (!frame) return frame.error();
  return std::optional<Frame>(std::move(*frame));
}

// Bounds that shift out of range fail with FrameBatchFinalize. In-range bounds are formatted with
// format_search_timestamp so that they compare as text against captured_at.
AppResult<std::string> bound_text(const Timestamp& t, std::int64_t seconds) {
  auto shifted = shift_seconds(t, seconds);
  if (!shifted) return AppInfraError::FrameBatchFinalize("search alignment timestamp overflow");
  return format_search_timestamp(*shifted);
}

AppResult<std::optional<std::string>> screen_session_on(sql::Connection& c,
                                                        const AudioSegment& segment) {
  // The capture segment link is tried first. When it finds no row, or its value normalizes to
  // none, the lookup falls back to the audio session's own column.
  if (segment.capture_segment_id) {
    // Several capture sessions can share one capture_session_id; ORDER BY id DESC picks the newest
    // of them.
    const auto query = sql::Query(
                           "SELECT capture_sessions.screen_source_session_id FROM "
                           "capture_segments JOIN capture_sessions ON "
                           "capture_sessions.capture_session_id = "
                           "capture_segments.capture_session_id WHERE capture_segments.id = ?1 "
                           "ORDER BY capture_sessions.id DESC LIMIT 1")
                           .bind(*segment.capture_segment_id);
    auto found = read_session_row(c, query);
    if (!found) return found.error();
    if (*found) return std::move(*found);
  }
  // System audio and microphone sessions are recorded in separate columns, so the column searched
  // follows the segment's source_kind. Again the newest session wins.
  const char* by_session = segment.source_kind == AudioSegmentSourceKind::SystemAudio
                               ? "SELECT screen_source_session_id FROM capture_sessions WHERE "
                                 "system_audio_source_session_id = ?1 ORDER BY id DESC LIMIT 1"
                               : "SELECT screen_source_session_id FROM capture_sessions WHERE "
                                 "microphone_source_session_id = ?1 ORDER BY id DESC LIMIT 1";
  return read_session_row(c, sql::Query(by_session).bind(segment.source_session_id));
}

AppResult<std::optional<Frame>> aligned_frame_on(sql::Connection& c, const std::string& session_id,
                                                 const std::string& start) {
  // A start that does not parse fails before any bound is made or any statement runs.
  auto t = parse_search_timestamp(start);
  if (!t) return t.error();
  // Both bounds are made before any statement runs.
  auto lower = bound_text(*t, -kAlignmentWindowSeconds);
  if (!lower) return lower.error();
  auto upper = bound_text(*t, kAlignmentWindowSeconds);
  if (!upper) return upper.error();

  // This finds the latest frame in [start - 10 s, start], and ties on captured_at go to the larger
  // frame id. start is bound as the caller's text while the lower bound is reformatted, so the
  // comparison assumes start already has the stored form.
  const auto before = sql::Query(std::string(kFrameColumns) +
                                 "captured_at >= ?2 AND captured_at <= ?3 ORDER BY captured_at "
                                 "DESC, frames.id DESC LIMIT 1")
                          .bind(session_id)
                          .bind(std::move(*lower))
                          .bind(start);
  auto found = read_frame_row(c, before);
  // The function returns on an error or on a found frame; only an empty result goes on to search
  // after start. A frame 9 s before therefore wins over one 1 s after.
  if (!found || *found) return found;

  // The strict > leaves out a frame exactly at start, which the first query already covered; the
  // earliest frame in (start, start + 10 s] wins.
  const auto after = sql::Query(std::string(kFrameColumns) +
                                "captured_at > ?2 AND captured_at <= ?3 ORDER BY captured_at ASC, "
                                "frames.id ASC LIMIT 1")
                         .bind(session_id)
                         .bind(start)
                         .bind(std::move(*upper));
  return read_frame_row(c, after);
}

// Results are handled in page order. If one fails, the results before it are already filled, the
// failing one has no frame, and the later ones keep whatever aligned_frame they held.
AppResult<void> align_on(sql::Connection& c, std::vector<AudioSearchResult>& page) {
  for (auto& result : page) {
    // The frame is cleared first so that a result with no match ends with none rather than an
    // earlier frame.
    result.aligned_frame.reset();
    auto screen_session = screen_session_on(c, result.segment);
    if (!screen_session) return screen_session.error();
    std::vector<std::string> candidates;
    if (*screen_session) candidates.push_back(**screen_session);
    // The screen session is tried first and the audio's own session second, with no duplicate. A
    // screen session "s1" for audio "a1" gives ["s1", "a1"]; with no screen session, only ["a1"]
    // is tried.
    if (candidates.empty() || candidates.front() != result.segment.source_session_id) {
      candidates.push_back(result.segment.source_session_id);
    }
    for (const auto& candidate : candidates) {
      // Alignment uses the result's started_at (the start of its hit group), not the segment's
      // start.
      auto frame = aligned_frame_on(c, candidate, result.started_at);
      if (!frame) return frame.error();
      if (*frame) {
        result.aligned_frame = std::move(**frame);
        break;
      }
    }
  }
  return {};
}

// Runs `job` (Connection& -> AppResult<T>) on one connection of the pool.
template <class T, class Job>
asio::awaitable<AppResult<T>> on_one_connection(const sql::Pool& pool, Job job) {
  // The job's AppResult is wrapped in SqlResult, so a failure of the pool and a failure of the job
  // stay separate. The pool's failure becomes AppInfraError::Sql, and the job's error passes
  // through unchanged.
  auto wrapped = [job = std::move(job)](sql::Connection& c) mutable {
    return sql::SqlResult<AppResult<T>>(job(c));
  };
  auto outcome = co_await pool.with_connection(std::move(wrapped));
  if (!outcome) co_return AppInfraError::Sql(std::move(outcome).error());
  co_return std::move(*outcome);
}

}  // namespace

asio::awaitable<AppResult<std::optional<std::string>>> screen_source_session_id_for_audio_alignment(
    sql::Pool read_pool, AudioSegment segment) {
  // The lambda owns the segment, so it stays valid while the coroutine waits for a connection.
  auto job = [segment = std::move(segment)](sql::Connection& c) {
    return screen_session_on(c, segment);
  };
  co_return co_await on_one_connection<std::optional<std::string>>(read_pool, std::move(job));
}

asio::awaitable<AppResult<std::optional<Frame>>> find_aligned_frame(sql::Pool read_pool,
                                                                    std::string session_id,
                                                                    std::string start) {
  auto job = [session_id = std::move(session_id), start = std::move(start)](sql::Connection& c) {
    return aligned_frame_on(c, session_id, start);
  };
  co_return co_await on_one_connection<std::optional<Frame>>(read_pool, std::move(job));
}

asio::awaitable<AppResult<void>> align_audio_results(sql::Pool read_pool,
                                                     std::vector<AudioSearchResult>& page) {
  // An empty page returns at once without taking a connection from the pool.
  if (page.empty()) co_return AppResult<void>{};
  // The page is captured by reference and its results are written in place, so the caller must
  // keep it alive until the awaitable completes.
  auto job = [&page](sql::Connection& c) { return align_on(c, page); };
  co_return co_await on_one_connection<void>(read_pool, std::move(job));
}

}  // namespace zarvo::search
