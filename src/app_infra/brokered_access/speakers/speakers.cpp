// The speaker totals statement and the speakers answer built from its rows.
#include "app_infra/brokered_access/speakers/speakers.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/scoped_range_conditions.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "app_infra/records/column_read.h"
#include "app_infra/search/search_predicates.h"

namespace zarvo {

namespace {

// The limit used when the request gives none, and the ceiling any requested limit is clamped to,
// in broker_speakers_limit.
constexpr std::uint32_t kDefaultSpeakersLimit = 20;
constexpr std::uint32_t kMaxSpeakersLimit = 100;

// One row of the totals statement.
struct SpeakerTotalsRow {
  // The query's CASE leaves cluster_id null on person rows, and an unnamed voice row has a null
  // person_id and display_name. So normally exactly one of person_id and cluster_id is set.
  std::optional<std::int64_t> person_id;
  std::optional<std::string> display_name;
  std::optional<std::int64_t> cluster_id;
  // Optional because a SUM yields NULL when it has nothing to add up.
  std::optional<std::int64_t> speaking_ms;
  std::int64_t assigned_turns = 0;
  std::int64_t recognized_turns = 0;
};

// ColumnReader reads each named column, and finish returns the row or the first read failure. A
// row that reads cleanly is then checked so that a handle can always be built from it.
AppResult<SpeakerTotalsRow> read_totals_row(const sql::Row& row) {
  SpeakerTotalsRow totals;
  records::ColumnReader columns(row);
  columns.read(totals.person_id, "person_id");
  columns.read(totals.display_name, "display_name");
  columns.read(totals.cluster_id, "cluster_id");
  columns.read(totals.speaking_ms, "speaking_ms");
  columns.read(totals.assigned_turns, "assigned_turns");
  columns.read(totals.recognized_turns, "recognized_turns");
  auto read = columns.finish(std::move(totals));
  // Every unnamed voice row names its cluster; one that does not cannot be given a handle.
  if (read && !read->person_id && !read->cluster_id) {
    // A row with neither id could be given neither a person handle nor a voice handle, so it is
    // reported as a decode failure of cluster_id instead of being skipped.
    return AppInfraError::Sql(sql::SqlError::column_decode(
        "cluster_id", "a speaker row names neither a person nor a voice"));
  }
  return read;
}

// Narrows a 64-bit SUM to uint32 by clamping. For example, -3 becomes 0, 5 stays 5, and 5000000000
// becomes 4294967295.
std::uint32_t turn_count(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::uint32_t broker_speakers_limit(std::optional<std::uint32_t> limit) {
  // An absent limit gives 20. Otherwise the value is clamped to 1..100: 0 becomes 1, 57 stays 57,
  // 250 becomes 100.
  if (!limit) return kDefaultSpeakersLimit;
  return std::clamp<std::uint32_t>(*limit, 1, kMaxSpeakersLimit);
}

sql::QueryBuilder broker_speakers_query(
    const std::optional<search::SearchDateRangeRefinement>& range,
    const std::optional<std::string>& name, std::uint32_t limit) {
  // speaking_ms adds end_ms - start_ms over the group's turns. Turns without a profile count in
  // neither tally. assigned_turns counts turns whose cluster link is set and not automatic.
  // recognized_turns counts turns whose person came only from recognition_person_id or from an
  // automatic link.
  sql::QueryBuilder builder(
      "SELECT person.id AS person_id, person.display_name AS display_name, CASE WHEN person.id IS "
      "NULL THEN turn.cluster_id END AS cluster_id, SUM(turn.end_ms - turn.start_ms) AS "
      "speaking_ms, SUM(CASE WHEN person.id IS NULL THEN 0 WHEN cluster.person_id IS NULL THEN 0 "
      "WHEN cluster.person_link_auto = 1 THEN 0 ELSE 1 END) AS assigned_turns, SUM(CASE WHEN "
      "person.id IS NULL THEN 0 WHEN cluster.person_id IS NULL THEN 1 WHEN "
      "cluster.person_link_auto "
      "= 1 THEN 1 ELSE 0 END) AS recognized_turns FROM ");
  // Segments are joined only when there is a window to test, since the range condition reads the
  // segment's stored times.
  if (range) {
    builder.push(
        "audio_segments segment CROSS JOIN speaker_turns turn ON turn.audio_segment_id = "
        "segment.id ");
  } else {
    builder.push("speaker_turns turn ");
  }
  // The LEFT JOIN keeps turns whose cluster resolves to no profile; their person columns are NULL,
  // and they group per cluster. The link wins over the recognition through COALESCE, so `WHERE 1 =
  // 1` lets every later condition start with AND.
  builder.push(
      "JOIN recording_speaker_clusters cluster ON cluster.id = turn.cluster_id LEFT JOIN "
      "person_profiles person ON person.id = COALESCE(cluster.person_id, "
      "cluster.recognition_person_id) WHERE 1 = 1");
  if (range) push_stored_range_overlap(builder, "segment.started_at", "segment.ended_at", *range);
  if (name) {
    // An unnamed voice has a NULL display_name, and NULL LIKE anything is not true in SQL. So a
    // name filter leaves only people.
    builder.push(" AND LOWER(person.display_name) LIKE LOWER(")
        .push_bind(search::sqlite_contains_like_pattern(*name))
        .push(") ESCAPE '\\'");
  }
  // Ties on speaking time are settled by person id, then cluster id, so the order is repeatable.
  // One row beyond the limit is fetched: with limit 20, up to 21 rows come back, and a 21st means
  // more exist.
  builder
      .push(
          " GROUP BY person.id, person.display_name, CASE WHEN person.id IS NULL THEN "
          "turn.cluster_id END ORDER BY speaking_ms DESC, person.id ASC, cluster_id ASC LIMIT ")
      .push_bind(static_cast<std::int64_t>(limit) + 1);
  return builder;
}

boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_speakers(
    BrokerOperationContext context, const AppInfra& infra, BrokerSpeakersRequest request) {
  // No grant means a refusal before any filter, window or statement is touched.
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  const BrokerGrant& grant = context.grants.front();
  const std::uint32_t limit = broker_speakers_limit(request.limit);
  auto name = broker_substring_filter(request.name, "name");
  if (!name) co_return name.error();
  // Only the window matters here; a speakers request asks for no range of its own.
  auto scoped = scoped_date_range(grant.scope, std::nullopt, std::nullopt, context.clock);
  if (!scoped) co_return scoped.error();

  auto query = broker_speakers_query(scoped->date_range, *name, limit).build();
  auto rows = co_await infra.database().read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  auto secret = load_or_create_opaque_secret(context.app_config_dir);
  if (!secret) co_return secret.error();

  BrokerSpeakersResponse response;
  response.limit = limit;
  // The extra row only signals truncation and is never read. For example, 21 rows under limit 20
  // give truncated = true and 20 summaries.
  response.truncated = rows->size() > limit;
  const std::size_t kept = std::min<std::size_t>(rows->size(), limit);
  for (std::size_t i = 0; i < kept; ++i) {
    auto totals = read_totals_row((*rows)[i]);
    if (!totals) co_return totals.error();
    BrokerSpeakerSummary summary;
    // read_totals_row has already rejected rows with neither id, so cluster_id is present whenever
    // person_id is not.
    summary.handle = totals->person_id
                         ? person_handle(*totals->person_id, grant.id, *secret)
                         : voice_handle(*totals->cluster_id, std::nullopt, grant.id, *secret);
    summary.name = std::move(totals->display_name);
    // A NULL sum becomes 0, and a negative one (turns ending before they start) is raised to 0
    // before the unsigned cast.
    summary.speaking_ms =
        static_cast<std::uint64_t>(std::max<std::int64_t>(totals->speaking_ms.value_or(0), 0));
    summary.assigned_turns = turn_count(totals->assigned_turns);
    summary.recognized_turns = turn_count(totals->recognized_turns);
    response.speakers.push_back(std::move(summary));
  }
  co_return response;
}

}  // namespace zarvo
