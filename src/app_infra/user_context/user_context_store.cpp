// The user-context statements. Their texts are fixed; values reach SQLite only as bound
// parameters, the LIKE patterns of the activity search included.
#include "app_infra/user_context/user_context_store.h"

#include <string_view>
#include <utility>

#include "app_infra/records/column_read.h"
#include "app_infra/user_context/user_context_rows.h"
#include "sql/query.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// Visible-only listing. The three sort keys end in id, so rows that tie on confidence and update
// time still come back in a fixed order.
constexpr std::string_view kSelectVisibleConclusions =
    "SELECT id, subject, statement, confidence, status, pinned, formed_at_ms, "
    "last_supported_at_ms, updated_at_ms FROM user_context_conclusions WHERE status = 'visible' "
    "ORDER BY confidence DESC, updated_at_ms DESC, id DESC";

// Same columns and order as the visible-only text, so map_conclusion reads both alike; only the
// status filter is wider.
constexpr std::string_view kSelectVisibleAndFadedConclusions =
    "SELECT id, subject, statement, confidence, status, pinned, formed_at_ms, "
    "last_supported_at_ms, updated_at_ms FROM user_context_conclusions WHERE status IN "
    "('visible', 'faded') ORDER BY confidence DESC, updated_at_ms DESC, id DESC";

// The LEFT JOIN keeps evidence whose activity row is gone, with NULL title and start. SQLite sorts
// NULL before any value in ascending order, which puts such rows ahead of the rest.
constexpr std::string_view kSelectConclusionEvidence =
    "SELECT ce.activity_id AS activity_id, ce.stance AS stance, a.title AS activity_title, "
    "a.started_at_ms AS activity_started_at_ms FROM user_context_conclusion_evidence ce LEFT JOIN "
    "user_context_activities a ON a.id = ce.activity_id WHERE ce.conclusion_id = ?1 ORDER BY "
    "a.started_at_ms ASC, ce.id ASC";

constexpr std::string_view kSelectActivityEvidence =
    "SELECT subject_type, subject_id, captured_at_ms, is_headline FROM "
    "user_context_activity_evidence WHERE activity_id = ?1 ORDER BY is_headline DESC, "
    "captured_at_ms ASC, id ASC";

// Deliberately left without WHERE, ORDER BY or LIMIT: each caller appends its own clause text
// after it.
constexpr std::string_view kSelectActivities =
    "SELECT id, title, summary, category, focus, corrected_category, category_corrected, "
    "corrected_focus, focus_corrected, started_at_ms, ended_at_ms, created_at_ms FROM "
    "user_context_activities";

// Opens a subquery that the caller must close with its placeholder list and ")) WHERE rn = 1".
// ROW_NUMBER numbers each activity's frame evidence in headline order, so rn = 1 leaves one row
// per activity. The inner JOIN on frames drops evidence whose frame row no longer exists.
constexpr std::string_view kSelectHeadlineFramesHead =
    "SELECT activity_id, subject_id FROM (SELECT e.activity_id AS activity_id, e.subject_id AS "
    "subject_id, ROW_NUMBER() OVER (PARTITION BY e.activity_id ORDER BY e.is_headline DESC, "
    "e.captured_at_ms ASC, e.id ASC) AS rn FROM user_context_activity_evidence e JOIN frames f ON "
    "f.id = e.subject_id WHERE e.subject_type = 'frame' AND e.activity_id IN (";

// An aggregate without GROUP BY returns exactly one row even when nothing matches, with NULL in
// it, so the single-row fetch still succeeds.
constexpr std::string_view kSelectOldestWindowStart =
    "SELECT MIN(window_start_ms) AS oldest FROM user_context_derivation_runs WHERE "
    "window_start_ms IS NOT NULL AND kind IN ('activity', 'backfill')";

// Because "status != 'failed'" is not true for a NULL status, runs with no status are left out as
// well as failed ones.
constexpr std::string_view kSelectCoveredEnd =
    "SELECT MAX(window_end_ms) AS covered FROM user_context_derivation_runs WHERE window_end_ms "
    "IS NOT NULL AND status != 'failed'";

// Every row of `query` read by `map`, in result order; the first failure fails the whole list.
template <class Map>
asio::awaitable<
    AppResult<std::vector<typename std::invoke_result_t<Map, const sql::Row&>::value_type>>>
fetch_mapped(const sql::Pool& pool, sql::Query query, Map map) {
  using Record = typename std::invoke_result_t<Map, const sql::Row&>::value_type;
  // Pool failures are wrapped as Sql errors here, while mapping failures below pass through as the
  // mapper returned them.
  auto rows = co_await pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  std::vector<Record> records;
  records.reserve(rows->size());
  for (const sql::Row& row : *rows) {
    auto record = map(row);
    // Stops at the first row that fails to map; records already read are dropped, never returned
    // in part.
    if (!record) co_return std::move(record).error();
    records.push_back(std::move(*record));
  }
  co_return records;
}

// The one nullable integer of a single-row aggregate.
asio::awaitable<AppResult<std::optional<std::int64_t>>> fetch_aggregate(const sql::Pool& pool,
                                                                        std::string_view sql,
                                                                        std::string_view column) {
  auto row = co_await pool.fetch_one(sql::Query(std::string(sql)));
  if (!row) co_return AppInfraError::Sql(std::move(row).error());
  // Read as optional, so the NULL that an empty aggregate yields comes back as an absent value
  // rather than a failure.
  co_return records::read_column<std::optional<std::int64_t>>(*row, column);
}

}  // namespace

asio::awaitable<AppResult<std::vector<Conclusion>>> UserContextStore::list_conclusions(
    bool include_faded) const {
  // The flag only picks between two fixed texts and never enters the SQL itself.
  const std::string_view sql =
      include_faded ? kSelectVisibleAndFadedConclusions : kSelectVisibleConclusions;
  auto conclusions =
      co_await fetch_mapped(pools_.read_pool, sql::Query(std::string(sql)), map_conclusion);
  if (!conclusions) co_return std::move(conclusions).error();
  // Evidence comes in a second pass, one query per conclusion, so n conclusions cost n + 1
  // queries.
  co_return co_await hydrate_conclusions(std::move(*conclusions));
}

asio::awaitable<AppResult<std::vector<Conclusion>>> UserContextStore::hydrate_conclusions(
    std::vector<Conclusion> conclusions) const {
  for (Conclusion& conclusion : conclusions) {
    auto query = sql::Query(std::string(kSelectConclusionEvidence)).bind(conclusion.id);
    auto evidence =
        co_await fetch_mapped(pools_.read_pool, std::move(query), map_conclusion_evidence);
    // One failing evidence query discards the whole list, including conclusions already filled.
    if (!evidence) co_return std::move(evidence).error();
    conclusion.evidence = std::move(*evidence);
  }
  co_return conclusions;
}

asio::awaitable<AppResult<std::vector<ActivityEvidenceRef>>>
UserContextStore::list_activity_evidence(std::int64_t activity_id) const {
  auto query = sql::Query(std::string(kSelectActivityEvidence)).bind(activity_id);
  co_return co_await fetch_mapped(pools_.read_pool, std::move(query), map_activity_evidence);
}

asio::awaitable<AppResult<std::vector<Activity>>> UserContextStore::activities_with_evidence(
    sql::Query query) const {
  auto activities = co_await fetch_mapped(pools_.read_pool, std::move(query), map_activity);
  if (!activities) co_return std::move(activities).error();
  for (Activity& activity : *activities) {
    // Each activity's evidence query is awaited before the next starts, so they run strictly one
    // after another.
    auto evidence = co_await list_activity_evidence(activity.id);
    if (!evidence) co_return std::move(evidence).error();
    activity.evidence = std::move(*evidence);
  }
  co_return std::move(*activities);
}

asio::awaitable<AppResult<std::vector<Activity>>> UserContextStore::list_recent_activities(
    std::int64_t limit, std::int64_t offset) const {
  // ?1 is the limit and ?2 the offset. For example, limit 20 with offset 40 returns the 41st
  // through 60th newest activities.
  auto query = sql::Query(std::string(kSelectActivities) +
                          " ORDER BY started_at_ms DESC, id DESC LIMIT ?1 OFFSET ?2")
                   .bind(limit)
                   .bind(offset);
  co_return co_await activities_with_evidence(std::move(query));
}

asio::awaitable<AppResult<std::vector<Activity>>> UserContextStore::search_recent_activities(
    std::vector<std::string> tokens, std::optional<std::int64_t> since_ms,
    std::optional<std::int64_t> until_ms, std::int64_t limit) const {
  sql::QueryBuilder builder(kSelectActivities);
  builder.push(" WHERE ");
  // Tracks whether a condition has been written yet, so " AND " is only pushed between two
  // conditions.
  bool wrote_condition = false;
  if (!tokens.empty()) {
    builder.push("(");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) builder.push(" OR ");
      // Only the outer % are added, so a % or _ inside a token still acts as a LIKE wildcard: the
      // token "a_b" also matches "axb".
      const std::string pattern = "%" + tokens[i] + "%";
      // The same pattern is bound twice, once for title and once for summary. Each push_bind adds
      // its own parameter.
      builder.push("(title LIKE ").push_bind(pattern);
      builder.push(" OR summary LIKE ").push_bind(pattern).push(")");
    }
    // The outer parentheses make a following AND apply to the whole OR group. Tokens {"tax",
    // "rent"} give "((title LIKE ? OR summary LIKE ?) OR (title LIKE ? OR summary LIKE ?))".
    builder.push(")");
    wrote_condition = true;
  }
  if (until_ms) {
    if (wrote_condition) builder.push(" AND ");
    builder.push("started_at_ms < ").push_bind(*until_ms);
    wrote_condition = true;
  }
  // The last condition, so wrote_condition need not be updated after it.
  if (since_ms) {
    if (wrote_condition) builder.push(" AND ");
    builder.push("ended_at_ms >= ").push_bind(*since_ms);
  }
  // Unlike the recent listing, there is no OFFSET here.
  builder.push(" ORDER BY started_at_ms DESC, id DESC LIMIT ").push_bind(limit);
  co_return co_await activities_with_evidence(builder.build());
}

asio::awaitable<AppResult<std::vector<Activity>>> UserContextStore::list_activities_in_range(
    std::int64_t start_ms, std::int64_t end_ms) const {
  // Binding order is start then end, matching ?1 and ?2 even though ?2 appears first in the text.
  // For the range [100, 200), an activity from 50 to 100 is included, since its end is ≥ 100,
  // while one starting at 200 is excluded.
  auto query = sql::Query(std::string(kSelectActivities) +
                          " WHERE started_at_ms < ?2 AND ended_at_ms >= ?1 ORDER BY "
                          "started_at_ms ASC, id ASC")
                   .bind(start_ms)
                   .bind(end_ms);
  // Plain fetch_mapped rather than activities_with_evidence, so no per-activity evidence queries
  // are run.
  co_return co_await fetch_mapped(pools_.read_pool, std::move(query), map_activity);
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::int64_t>>>
UserContextStore::headline_frames_for_activities(std::vector<std::int64_t> activity_ids) const {
  std::unordered_map<std::int64_t, std::int64_t> headlines;
  // Returning early avoids building "IN ()" with nothing in it.
  if (activity_ids.empty()) co_return headlines;
  sql::QueryBuilder builder(kSelectHeadlineFramesHead);
  // One placeholder per id. For ids {7, 9} the text ends "IN (?, ?)) WHERE rn = 1".
  for (std::size_t i = 0; i < activity_ids.size(); ++i) {
    if (i > 0) builder.push(", ");
    builder.push_bind(activity_ids[i]);
  }
  builder.push(")) WHERE rn = 1");
  auto rows = co_await pools_.read_pool.fetch_all(builder.build());
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  for (const sql::Row& row : *rows) {
    auto activity_id = records::read_column<std::int64_t>(row, "activity_id");
    if (!activity_id) co_return std::move(activity_id).error();
    auto frame_id = records::read_column<std::int64_t>(row, "subject_id");
    if (!frame_id) co_return std::move(frame_id).error();
    // rn = 1 leaves at most one row per activity, and a repeated id in the input still appears
    // once in the IN result.
    headlines.insert_or_assign(*activity_id, *frame_id);
  }
  co_return headlines;
}

asio::awaitable<AppResult<std::optional<std::int64_t>>>
UserContextStore::oldest_derivation_window_start_ms() const {
  co_return co_await fetch_aggregate(pools_.read_pool, kSelectOldestWindowStart, "oldest");
}

asio::awaitable<AppResult<std::optional<std::int64_t>>>
UserContextStore::covered_derivation_end_ms() const {
  co_return co_await fetch_aggregate(pools_.read_pool, kSelectCoveredEnd, "covered");
}

}  // namespace zarvo
