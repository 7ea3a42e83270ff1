// Lean keyword statements. They keep the full statement's joins, filters and ordering, so they
// see exactly its rows in exactly its order.
#include "app_infra/search/keyword_stream.h"

#include <algorithm>
#include <limits>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/hit_columns.h"
#include "app_infra/search/query_fts.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// Rows read by id per statement, far below the engine's parameter limit.
constexpr std::size_t kIdsPerStatement = 500;

constexpr std::string_view kSnippet =
    "CASE WHEN instr(snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12), "
    "'<mark>') > 0 THEN snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12) ELSE "
    "snippet(search_documents_fts, 1, '<mark>', '</mark>', '...', 12) END AS snippet";

// The full screen hit row of the keyword statement, with the snippet left empty and the rank
// filled in from the ordering pass.
std::string frame_hit_rows_sql() {
  std::string sql(hit_columns::kFrameDocument);
  sql += "'' AS snippet, 0.0 AS rank, ";
  sql += hit_columns::kFrameAndRedactions;
  sql +=
      " FROM search_documents JOIN frames ON frames.id = search_documents.frame_id LEFT JOIN "
      "frame_metadata_snapshots ON frame_metadata_snapshots.id = frames.metadata_snapshot_id "
      "WHERE search_documents.id IN (";
  return sql;
}

// Each segment once, with the redaction count its audio hits carry.
std::string segment_rows_sql() {
  std::string sql("SELECT ");
  sql += hit_columns::kSegmentAndRedactions;
  sql += " FROM audio_segments WHERE audio_segments.id IN (";
  return sql;
}

void push_id_list(sql::QueryBuilder& builder, const std::vector<std::int64_t>& ids,
                  std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) builder.push(", ");
    builder.push_bind(ids[i]);
  }
  builder.push(")");
}

std::uint32_t clamp_count(std::int64_t count) {
  if (count <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hit_rows(
    sql::Pool read_pool, std::vector<RankedDocument> documents) {
  std::vector<std::int64_t> ids;
  ids.reserve(documents.size());
  for (const auto& d : documents) ids.push_back(d.document_id);
  std::unordered_map<std::int64_t, FrameHit> by_id;
  for (std::size_t begin = 0; begin < ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder(frame_hit_rows_sql());
    push_id_list(builder, ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
    for (const auto& row : *rows) {
      auto hit = map_frame_hit(row);
      if (!hit) co_return hit.error();
      by_id.insert_or_assign(hit->document_id, std::move(*hit));
    }
  }
  std::vector<FrameHit> hits;
  hits.reserve(documents.size());
  for (const auto& d : documents) {
    auto found = by_id.find(d.document_id);
    // A row that vanished between the two statements cannot happen within one read snapshot of a
    // read-only connection; skip it rather than invent one.
    if (found == by_id.end()) continue;
    hits.push_back(found->second);
    hits.back().rank = d.rank;
  }
  co_return hits;
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, SegmentWithRedactions>>>
fetch_segments_with_redactions(sql::Pool read_pool, std::vector<std::int64_t> segment_ids) {
  std::sort(segment_ids.begin(), segment_ids.end());
  segment_ids.erase(std::unique(segment_ids.begin(), segment_ids.end()), segment_ids.end());
  std::unordered_map<std::int64_t, SegmentWithRedactions> segments;
  for (std::size_t begin = 0; begin < segment_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(segment_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder segment_query(segment_rows_sql());
    push_id_list(segment_query, segment_ids, begin, end);
    auto segment_rows = co_await read_pool.fetch_all(segment_query.build());
    if (!segment_rows) co_return AppInfraError::Sql(std::move(segment_rows).error());
    for (const auto& row : *segment_rows) {
      auto segment = map_audio_segment(row);
      if (!segment) co_return segment.error();
      auto count = row.get<std::int64_t>("secret_redaction_count");
      if (!count) co_return AppInfraError::Sql(std::move(count).error());
      const std::int64_t id = segment->id;
      segments.insert_or_assign(id,
                                SegmentWithRedactions{std::move(*segment), clamp_count(*count)});
    }
  }
  co_return segments;
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids) {
  // The full-text table takes "rowid IN (...)" as one lookup per id, each evaluating the whole
  // expression again. That is cheap for words, whose lists it seeks into, but an expression with a
  // prefix merges the lists of every word of the prefix at each evaluation. For it, the ids are a
  // filter the table never sees ("+rowid" is no column to it): the expression is evaluated once,
  // over the ids' rowid range, and the rows of other ids are passed over.
  const bool evaluate_once = fts_expression_has_prefix(fts_query);
  std::sort(document_ids.begin(), document_ids.end());
  std::unordered_map<std::int64_t, std::string> snippets;
  for (std::size_t begin = 0; begin < document_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(document_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder("SELECT search_documents_fts.rowid AS document_id, ");
    builder.push(kSnippet).push(" FROM search_documents_fts WHERE search_documents_fts MATCH ");
    builder.push_bind(fts_query);
    if (evaluate_once) {
      builder.push(" AND search_documents_fts.rowid >= ").push_bind(document_ids[begin]);
      builder.push(" AND search_documents_fts.rowid <= ").push_bind(document_ids[end - 1]);
      builder.push(" AND +search_documents_fts.rowid IN (");
    } else {
      builder.push(" AND search_documents_fts.rowid IN (");
    }
    push_id_list(builder, document_ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
    for (const auto& row : *rows) {
      auto id = row.get<std::int64_t>("document_id");
      if (!id) co_return AppInfraError::Sql(std::move(id).error());
      auto snippet = row.get<std::string>("snippet");
      if (!snippet) co_return AppInfraError::Sql(std::move(snippet).error());
      snippets.insert_or_assign(*id, std::move(*snippet));
    }
  }
  co_return snippets;
}

}  // namespace zarvo::search
