// Lean keyword statements. They keep the full statement's joins, filters and ordering, so they
// see exactly its rows in exactly its order.
#include "app_infra/search/keyword_stream.h"

#include <algorithm>
#include <limits>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/search_predicates.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// Rows read by id per statement, far below the engine's parameter limit.
constexpr std::size_t kIdsPerStatement = 500;

constexpr std::string_view kOrder =
    " ORDER BY rank ASC, search_documents.absolute_start_at DESC, search_documents.id DESC";

constexpr std::string_view kSnippet =
    "CASE WHEN instr(snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12), "
    "'<mark>') > 0 THEN snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12) ELSE "
    "snippet(search_documents_fts, 1, '<mark>', '</mark>', '...', 12) END AS snippet";

constexpr std::string_view kFrameHitColumns =
    "SELECT search_documents.id AS document_id, search_documents.group_key, "
    "search_documents.app_bundle_id, search_documents.app_name, search_documents.window_title, "
    "search_documents.text_source_kind, '' AS snippet, 0.0 AS rank, frames.id, "
    "frames.session_id, frames.file_path, frames.captured_at, frames.width, frames.height, "
    "frames.equivalence_hint, frames.equivalence_proof, frames.equivalence_version, "
    "frames.equivalence_status, frames.equivalence_error, frame_metadata_snapshots.snapshot_json "
    "AS metadata_snapshot_json, frames.created_at, frames.updated_at, COALESCE((SELECT COUNT(*) "
    "FROM secret_redactions WHERE secret_redactions.anchor_type = 'frame' AND "
    "((search_documents.text_source_kind = 'equivalent_reuse' AND "
    "search_documents.processing_result_id IS NOT NULL AND secret_redactions.processing_result_id "
    "= search_documents.processing_result_id) OR ((search_documents.text_source_kind != "
    "'equivalent_reuse' OR search_documents.processing_result_id IS NULL) AND "
    "secret_redactions.frame_id = frames.id))), 0) AS secret_redaction_count FROM "
    "search_documents JOIN frames ON frames.id = search_documents.frame_id LEFT JOIN "
    "frame_metadata_snapshots ON frame_metadata_snapshots.id = frames.metadata_snapshot_id WHERE "
    "search_documents.id IN (";

constexpr std::string_view kSegmentColumns =
    "SELECT audio_segments.id, audio_segments.source_kind, audio_segments.source_session_id, "
    "audio_segments.segment_index, audio_segments.file_path, audio_segments.started_at, "
    "audio_segments.ended_at, audio_segments.capture_segment_id, audio_segments.created_at, "
    "audio_segments.updated_at, COALESCE((SELECT COUNT(*) FROM secret_redactions WHERE "
    "secret_redactions.anchor_type = 'audio' AND secret_redactions.audio_segment_id = "
    "audio_segments.id), 0) AS secret_redaction_count FROM audio_segments WHERE "
    "audio_segments.id IN (";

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

std::int64_t non_negative(const std::optional<std::int64_t>& value) {
  return value && *value > 0 ? *value : 0;
}

struct AudioOrderRow {
  std::int64_t document_id;
  double rank;
  std::int64_t span_start_ms;
  std::int64_t span_end_ms;
  std::int64_t segment_id;
};

}  // namespace

asio::awaitable<AppResult<std::vector<RankedDocument>>> fetch_frame_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset) {
  sql::QueryBuilder builder(
      "SELECT search_documents.id AS document_id, bm25(search_documents_fts, 5.0, 1.0) AS rank "
      "FROM search_documents_fts JOIN search_documents ON search_documents.id = "
      "search_documents_fts.rowid JOIN frames ON frames.id = search_documents.frame_id WHERE "
      "search_documents_fts MATCH ");
  builder.push_bind(std::move(fts_query));
  builder.push(" AND search_documents.anchor_type = 'frame' AND search_documents.id <= ")
      .push_bind(snapshot_id);
  push_search_refinement_predicates(builder, refinements);
  builder.push(kOrder).push(" LIMIT ").push_bind(limit).push(" OFFSET ").push_bind(offset);
  auto rows = co_await read_pool.fetch_all(builder.build());
  if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));
  std::vector<RankedDocument> order;
  order.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.get<std::int64_t>("document_id");
    if (!id) co_return AppInfraError::Sql(std::move(id.error()));
    auto rank = row.get<double>("rank");
    if (!rank) co_return AppInfraError::Sql(std::move(rank.error()));
    order.push_back({*id, *rank});
  }
  co_return order;
}

asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hit_rows(
    sql::Pool read_pool, std::vector<RankedDocument> documents) {
  std::vector<std::int64_t> ids;
  ids.reserve(documents.size());
  for (const auto& d : documents) ids.push_back(d.document_id);
  std::unordered_map<std::int64_t, FrameHit> by_id;
  for (std::size_t begin = 0; begin < ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder(kFrameHitColumns);
    push_id_list(builder, ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));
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

asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_all_audio_hit_rows(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id) {
  sql::QueryBuilder builder(
      "SELECT search_documents.id AS document_id, bm25(search_documents_fts, 5.0, 1.0) AS rank, "
      "search_documents.span_start_ms, search_documents.span_end_ms, audio_segments.id AS "
      "segment_id FROM search_documents_fts JOIN search_documents ON search_documents.id = "
      "search_documents_fts.rowid JOIN audio_segments ON audio_segments.id = "
      "search_documents.audio_segment_id WHERE search_documents_fts MATCH ");
  builder.push_bind(std::move(fts_query));
  builder.push(" AND search_documents.anchor_type = 'audio' AND search_documents.id <= ")
      .push_bind(snapshot_id);
  push_search_refinement_predicates(builder, refinements);
  builder.push(kOrder);
  auto rows = co_await read_pool.fetch_all(builder.build());
  if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));

  std::vector<AudioOrderRow> order;
  order.reserve(rows->size());
  std::vector<std::int64_t> segment_ids;
  for (const auto& row : *rows) {
    auto id = row.get<std::int64_t>("document_id");
    auto rank = row.get<double>("rank");
    auto start = row.get<std::optional<std::int64_t>>("span_start_ms");
    auto end = row.get<std::optional<std::int64_t>>("span_end_ms");
    auto segment = row.get<std::int64_t>("segment_id");
    if (!id) co_return AppInfraError::Sql(std::move(id.error()));
    if (!rank) co_return AppInfraError::Sql(std::move(rank.error()));
    if (!start) co_return AppInfraError::Sql(std::move(start.error()));
    if (!end) co_return AppInfraError::Sql(std::move(end.error()));
    if (!segment) co_return AppInfraError::Sql(std::move(segment.error()));
    order.push_back({*id, *rank, non_negative(*start), non_negative(*end), *segment});
    segment_ids.push_back(*segment);
  }
  rows->clear();
  std::sort(segment_ids.begin(), segment_ids.end());
  segment_ids.erase(std::unique(segment_ids.begin(), segment_ids.end()), segment_ids.end());

  struct SegmentInfo {
    AudioSegment segment;
    std::uint32_t redactions;
  };
  std::unordered_map<std::int64_t, SegmentInfo> segments;
  for (std::size_t begin = 0; begin < segment_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(segment_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder segment_query(kSegmentColumns);
    push_id_list(segment_query, segment_ids, begin, end);
    auto segment_rows = co_await read_pool.fetch_all(segment_query.build());
    if (!segment_rows) co_return AppInfraError::Sql(std::move(segment_rows.error()));
    for (const auto& row : *segment_rows) {
      auto segment = map_audio_segment(row);
      if (!segment) co_return segment.error();
      auto count = row.get<std::int64_t>("secret_redaction_count");
      if (!count) co_return AppInfraError::Sql(std::move(count.error()));
      const std::int64_t id = segment->id;
      segments.insert_or_assign(id, SegmentInfo{std::move(*segment), clamp_count(*count)});
    }
  }

  std::vector<AudioHit> hits;
  hits.reserve(order.size());
  for (const auto& o : order) {
    auto found = segments.find(o.segment_id);
    if (found == segments.end()) continue;
    AudioHit hit;
    hit.document_id = o.document_id;
    hit.segment = found->second.segment;
    hit.source_kind = hit.segment.source_kind;
    hit.span_start_ms = o.span_start_ms;
    hit.span_end_ms = o.span_end_ms;
    hit.rank = o.rank;
    hit.secret_redaction_count = found->second.redactions;
    hits.push_back(std::move(hit));
  }
  co_return hits;
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids) {
  std::unordered_map<std::int64_t, std::string> snippets;
  for (std::size_t begin = 0; begin < document_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(document_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder("SELECT search_documents_fts.rowid AS document_id, ");
    builder.push(kSnippet).push(" FROM search_documents_fts WHERE search_documents_fts MATCH ");
    builder.push_bind(fts_query).push(" AND search_documents_fts.rowid IN (");
    push_id_list(builder, document_ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));
    for (const auto& row : *rows) {
      auto id = row.get<std::int64_t>("document_id");
      if (!id) co_return AppInfraError::Sql(std::move(id.error()));
      auto snippet = row.get<std::string>("snippet");
      if (!snippet) co_return AppInfraError::Sql(std::move(snippet.error()));
      snippets.insert_or_assign(*id, std::move(*snippet));
    }
  }
  co_return snippets;
}

}  // namespace zarvo::search
