// The audio segment statements.
#include "app_infra/audio_segments/audio_segment_store.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// Base SELECT with no WHERE clause; callers append their own conditions and ordering, and
// map_audio_segment reads rows of this column list.
constexpr const char* kSelectSegment =
    "SELECT id, source_kind, source_session_id, segment_index, file_path, started_at, ended_at, "
    "capture_segment_id, created_at, updated_at FROM audio_segments";

}  // namespace

asio::awaitable<AppResult<std::optional<AudioSegment>>> fetch_audio_segment_by_id(
    const sql::Pool& read_pool, std::int64_t id) {
  auto query = sql::Query(std::string(kSelectSegment) + " WHERE id = ?1").bind(id);
  auto row = co_await read_pool.fetch_optional(std::move(query));
  // A query failure is wrapped as AppInfraError::Sql; a missing row is not an error but an empty
  // optional on the next line.
  if (!row) co_return AppInfraError::Sql(std::move(row).error());
  if (!*row) co_return std::optional<AudioSegment>{};
  auto segment = map_audio_segment(**row);
  // A row that fails to map fails the whole lookup with the mapping error.
  if (!segment) co_return segment.error();
  co_return std::optional<AudioSegment>(std::move(*segment));
}

asio::awaitable<AppResult<std::optional<AudioSegment>>> AudioSegmentStore::get(
    std::int64_t id) const {
  co_return co_await fetch_audio_segment_by_id(pools_.read_pool, id);
}

asio::awaitable<AppResult<std::vector<AudioSegment>>> AudioSegmentStore::list_overlapping_range(
    std::string range_start, std::string range_end,
    std::optional<AudioSegmentSourceKind> source_kind,
    std::optional<std::string> source_session_id) const {
  sql::QueryBuilder builder(kSelectSegment);
  // The overlap test is started_at <= range_end and ended_at >= range_start. A segment from 10:00
  // to 10:05 against the range 10:05 to 10:10 gives 10:00 <= 10:10 and 10:05 >= 10:05, so a
  // segment that only touches the range is included.
  builder.push(" WHERE started_at <= ").push_bind(std::move(range_end));
  builder.push(" AND ended_at >= ").push_bind(std::move(range_start));
  // Each optional filter adds one more AND clause only when it is set; with neither set, the query
  // filters on time alone.
  if (source_kind) {
    builder.push(" AND source_kind = ")
        .push_bind(std::string(audio_segment_source_kind_as_str(*source_kind)));
  }
  if (source_session_id) {
    builder.push(" AND source_session_id = ").push_bind(std::move(*source_session_id));
  }
  // The id is the last tiebreak, so segments with equal start and end times still come back in a
  // fixed order.
  builder.push(" ORDER BY started_at ASC, ended_at ASC, id ASC");
  auto rows = co_await pools_.read_pool.fetch_all(builder.build());
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  std::vector<AudioSegment> segments;
  segments.reserve(rows->size());
  for (const auto& row : *rows) {
    auto segment = map_audio_segment(row);
    // One row that fails to map fails the whole list; no partial result is returned.
    if (!segment) co_return segment.error();
    segments.push_back(std::move(*segment));
  }
  co_return segments;
}

}  // namespace zarvo
