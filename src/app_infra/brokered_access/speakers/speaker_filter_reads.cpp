// The matched-turns and coverage statements of speaker-filtered answers.
#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app_infra/brokered_access/scoped_range_conditions.h"
#include "app_infra/records/column_read.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

std::uint64_t non_negative(std::int64_t value) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
}

// A SUM column: null (no row) and negative sums read as 0; counts past 32 bits saturate.
AppResult<std::uint32_t> count_column(const sql::Row& row, std::string_view column) {
  auto sum = records::read_column<std::optional<std::int64_t>>(row, column);
  if (!sum) return sum.error();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      non_negative(sum->value_or(0)), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

boost::asio::awaitable<AppResult<SpeakerTurnsBySegment>> speaker_matched_turns_for_segments(
    const AppInfra& infra, search::SearchSpeakerRefinement refinement,
    std::vector<std::int64_t> segment_ids) {
  SpeakerTurnsBySegment turns;
  if (segment_ids.empty()) co_return turns;
  sql::QueryBuilder builder(
      "SELECT speaker_turns.audio_segment_id AS audio_segment_id, speaker_turns.start_ms AS "
      "start_ms, speaker_turns.end_ms AS end_ms, speaker_turns.transcript_text AS "
      "transcript_text");
  refinement.push_matching_turns_source(builder);
  builder.push(" AND speaker_turns.audio_segment_id IN (");
  for (std::size_t i = 0; i < segment_ids.size(); ++i) {
    if (i != 0) builder.push(", ");
    builder.push_bind(segment_ids[i]);
  }
  builder.push(") ORDER BY speaker_turns.audio_segment_id, speaker_turns.start_ms");
  auto query = builder.build();
  auto rows = co_await infra.database().read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());

  for (const auto& row : *rows) {
    std::int64_t segment_id = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::string> transcript;
    records::ColumnReader columns(row);
    columns.read(segment_id, "audio_segment_id");
    columns.read(start_ms, "start_ms");
    columns.read(end_ms, "end_ms");
    columns.read(transcript, "transcript_text");
    if (!columns.ok()) co_return columns.finish(0).error();
    if (!transcript) continue;
    std::string text = text::trim_white_space_lossy(*transcript);
    if (text.empty()) continue;
    turns[segment_id].push_back(BrokerSpeakerTurn{std::nullopt, non_negative(start_ms),
                                                  non_negative(end_ms), std::move(text)});
  }
  co_return turns;
}

// Each recording's two tests (an unnamed voice; any speaker data) are asked, as the speaker
// filter's own test is, as lookups in lists of recordings made once for the statement, never as a
// test of each recording against the turns: without speaker_turns' index on the recording, such a
// test scans every turn for every recording. The lists leave out turns without a recording and
// the tests are false for a recording without an id, so that each is true or false, never null,
// under NOT as well.
sql::Query speaker_coverage_query(const search::SearchSpeakerRefinement& refinement,
                                  const std::optional<search::SearchDateRangeRefinement>& range) {
  sql::QueryBuilder builder(
      "SELECT SUM(CASE WHEN (audio_segments.id IS NOT NULL AND audio_segments.id IN (SELECT "
      "speaker_turns.audio_segment_id FROM speaker_turns JOIN recording_speaker_clusters ON "
      "recording_speaker_clusters.id = speaker_turns.cluster_id WHERE "
      "recording_speaker_clusters.person_id IS NULL AND "
      "recording_speaker_clusters.recognition_person_id IS NULL AND "
      "speaker_turns.audio_segment_id IS NOT NULL)) AND NOT ");
  refinement.push_exists_predicate(builder, "audio_segments.id");
  builder.push(
      " THEN 1 ELSE 0 END) AS unnamed_voices, SUM(CASE WHEN NOT (audio_segments.id IS NOT NULL "
      "AND audio_segments.id IN (SELECT speaker_turns.audio_segment_id FROM speaker_turns WHERE "
      "speaker_turns.audio_segment_id IS NOT NULL)) THEN 1 ELSE 0 END) AS no_speaker_data FROM "
      "audio_segments WHERE 1 = 1");
  if (range) push_stored_range_overlap(builder, "started_at", "ended_at", *range);
  return builder.build();
}

boost::asio::awaitable<AppResult<BrokerSpeakerCoverage>> speaker_coverage(
    const AppInfra& infra, search::SearchSpeakerRefinement refinement,
    std::optional<search::SearchDateRangeRefinement> range) {
  auto query = speaker_coverage_query(refinement, range);
  auto row = co_await infra.database().read_pool.fetch_one(std::move(query));
  if (!row) co_return AppInfraError::Sql(std::move(row).error());

  BrokerSpeakerCoverage coverage;
  records::ColumnReader columns(*row);
  columns.take(coverage.recordings_with_unnamed_voices, count_column(*row, "unnamed_voices"));
  columns.take(coverage.recordings_without_speaker_data, count_column(*row, "no_speaker_data"));
  co_return columns.finish(coverage);
}

}  // namespace zarvo
