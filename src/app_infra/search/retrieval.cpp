// The keyword statements and their batches. The statement text is fixed pieces only; the query,
// the filters, the snapshot and the paging values are all bound.
#include "app_infra/search/retrieval.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app_infra/search/hit_columns.h"
#include "app_infra/search/search_predicates.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// Snippets come from the body column when the match lies there, else from the context column.
constexpr std::string_view kSnippetAndRank =
    "CASE WHEN instr(snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12), "
    "'<mark>') > 0 THEN snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12) ELSE "
    "snippet(search_documents_fts, 1, '<mark>', '</mark>', '...', 12) END AS snippet, "
    "bm25(search_documents_fts, 5.0, 1.0) AS rank, ";
// Inner joins drop any document whose frame row is gone, while the LEFT JOIN keeps frames that
// have no metadata snapshot; the text ends in "MATCH " so the next piece must be the bound
// full-text query.
constexpr std::string_view kFrameFrom =
    " FROM search_documents_fts JOIN search_documents ON search_documents.id = "
    "search_documents_fts.rowid JOIN frames ON frames.id = search_documents.frame_id LEFT JOIN "
    "frame_metadata_snapshots ON frame_metadata_snapshots.id = frames.metadata_snapshot_id WHERE "
    "search_documents_fts MATCH ";
// Audio documents need an existing segment row through the inner join; like the frame text, this
// ends in "MATCH " for the bound query.
constexpr std::string_view kAudioFrom =
    " FROM search_documents_fts JOIN search_documents ON search_documents.id = "
    "search_documents_fts.rowid JOIN audio_segments ON audio_segments.id = "
    "search_documents.audio_segment_id WHERE search_documents_fts MATCH ";

// "rank" in ORDER BY names the select alias (the weighted bm25), not the FTS5 hidden column.
sql::Query keyword_query(std::string_view document_columns, std::string_view record_columns,
                         std::string_view from, std::string_view anchor_condition,
                         std::string_view fts_query, const NormalizedSearchRefinements& refinements,
                         std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset) {
  // The pieces go in a fixed order: document columns, then kSnippetAndRank, whose trailing ", "
  // the record columns complete, then the FROM text ending in MATCH.
  sql::QueryBuilder builder(document_columns);
  builder.push(kSnippetAndRank).push(record_columns).push(from);
  // Bound rather than spliced, so the query text never becomes part of the statement text.
  builder.push_bind(std::string(fts_query));
  // The anchor condition ends in "id <= ", so the snapshot id binds there and documents added
  // after the snapshot stay out of every batch of the same search.
  builder.push(anchor_condition).push_bind(snapshot_id);
  // Filter predicates follow the snapshot bound and come before ORDER BY.
  push_search_refinement_predicates(builder, refinements);
  // The document id is unique, so the order is total and successive LIMIT and OFFSET batches
  // neither repeat nor skip a row.
  builder
      .push(
          " ORDER BY rank ASC, search_documents.absolute_start_at DESC, search_documents.id "
          "DESC LIMIT ")
      .push_bind(limit)
      .push(" OFFSET ")
      .push_bind(offset);
  return builder.build();
}

// Pool and statement are taken by value so they live in the coroutine frame; a failed fetch
// becomes AppInfraError::Sql and the rows are then read with `read`.
template <class Hit>
asio::awaitable<AppResult<std::vector<Hit>>> run_hits_query(
    sql::Pool read_pool, sql::Query query, AppResult<Hit> (*read)(const sql::Row&)) {
  auto rows = co_await read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  co_return map_hit_rows(*rows, read);
}

}  // namespace

sql::Query frame_hits_query(std::string_view fts_query,
                            const NormalizedSearchRefinements& refinements,
                            std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset) {
  return keyword_query(hit_columns::kFrameDocument, hit_columns::kFrameAndRedactions, kFrameFrom,
                       " AND search_documents.anchor_type = 'frame' AND search_documents.id <= ",
                       fts_query, refinements, snapshot_id, limit, offset);
}

sql::Query audio_hits_query(std::string_view fts_query,
                            const NormalizedSearchRefinements& refinements,
                            std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset) {
  return keyword_query(hit_columns::kAudioDocument, hit_columns::kSegmentAndRedactions, kAudioFrom,
                       " AND search_documents.anchor_type = 'audio' AND search_documents.id <= ",
                       fts_query, refinements, snapshot_id, limit, offset);
}

// Not coroutines themselves: the statement is built from the arguments right away, so callers
// may pass temporaries, and only the built statement travels into the coroutine.
asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hits(
    const sql::Pool& read_pool, std::string_view fts_query,
    const NormalizedSearchRefinements& refinements, std::int64_t snapshot_id, std::int64_t limit,
    std::int64_t offset) {
  // The statement is built here, before the coroutine exists, so `fts_query` and `refinements` are
  // not referred to after this call returns.
  return run_hits_query<FrameHit>(
      read_pool, frame_hits_query(fts_query, refinements, snapshot_id, limit, offset),
      &map_frame_hit);
}

asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_audio_hits(
    const sql::Pool& read_pool, std::string_view fts_query,
    const NormalizedSearchRefinements& refinements, std::int64_t snapshot_id, std::int64_t limit,
    std::int64_t offset) {
  return run_hits_query<AudioHit>(
      read_pool, audio_hits_query(fts_query, refinements, snapshot_id, limit, offset),
      &map_audio_hit);
}

// For example 120 gives 50, 7 stays 7, and 0 gives min(0, 50) = 0.
std::uint32_t clamp_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return 5;
  return std::min<std::uint32_t>(*limit, 50);
}

// Examples: offset 0 and page 5 give needed 6 and 50 × 6 = 300; offset 10 and page 5 give needed
// 16 and 800; offset 0 and page 0 give 50, raised to 250.
std::uint64_t hit_fetch_limit(std::uint64_t offset, std::uint32_t page_size) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping, so a huge offset gives kMax rather than a small end.
  const std::uint64_t end = offset > kMax - page_size ? kMax : offset + page_size;
  // One past the page end, so the caller can tell whether anything lies beyond the page; kMax
  // stays kMax.
  const std::uint64_t needed = end == kMax ? kMax : end + 1;
  // Capping at 100 bounds the result at 5000 whatever the offset.
  return std::max<std::uint64_t>(250, 50 * std::min<std::uint64_t>(needed, 100));
}

}  // namespace zarvo::search
