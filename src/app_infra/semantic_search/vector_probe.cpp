// The vector probe's statements. Every value is bound; the only SQL text is the fixed pieces here
// and the in-scope step's own fixed pieces.
#include "app_infra/semantic_search/vector_probe.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "app_infra/search/hit_columns.h"
#include "app_infra/search/search_predicates.h"
#include "app_infra/semantic_search/rank_fusion.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// Bound as k, the number of neighbours asked of the vec0 table.
constexpr std::int64_t kCandidateLimit = 200;

// Returns no row when the table does not exist.
constexpr const char* kVectorTableDefinition =
    "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'search_document_vectors'";

// The row statements end in "WHERE search_documents.id IN (" and the candidate ids follow. A
// screen document without body text of its own takes its canonical document's.
constexpr std::string_view kFrameBodyText =
    "COALESCE(search_documents.body_text, canonical.body_text) AS body_text, ";
constexpr std::string_view kFrameRowsFrom =
    " FROM search_documents JOIN frames ON frames.id = search_documents.frame_id LEFT JOIN "
    "search_documents AS canonical ON canonical.id = search_documents.canonical_search_document_id "
    "LEFT JOIN frame_metadata_snapshots ON frame_metadata_snapshots.id = "
    "frames.metadata_snapshot_id WHERE search_documents.id IN (";
constexpr std::string_view kAudioBodyText = "search_documents.body_text AS body_text, ";
constexpr std::string_view kAudioRowsFrom =
    " FROM search_documents JOIN audio_segments ON audio_segments.id = "
    "search_documents.audio_segment_id WHERE search_documents.id IN (";

// The four pieces are pushed in field order, then the bound candidate ids, then ")".
struct RowsStatement {
  std::string_view document_columns;
  std::string_view body_text;
  std::string_view record_columns;
  std::string_view from;
};

constexpr RowsStatement kFrameRows{hit_columns::kFrameDocument, kFrameBodyText,
                                   hit_columns::kFrameAndRedactions, kFrameRowsFrom};
constexpr RowsStatement kAudioRows{hit_columns::kAudioDocument, kAudioBodyText,
                                   hit_columns::kSegmentAndRedactions, kAudioRowsFrom};

// Each id is bound, with ", " between them. Candidates {7, 9} give two bound values inside the
// closing parenthesis.
sql::Query rows_query(const RowsStatement& head, const std::vector<std::int64_t>& candidates) {
  sql::QueryBuilder builder(head.document_columns);
  builder.push(head.body_text).push(head.record_columns).push(head.from);
  bool first = true;
  for (auto id : candidates) {
    if (!first) builder.push(", ");
    first = false;
    builder.push_bind(id);
  }
  builder.push(")");
  return builder.build();
}

// Three steps: nearest neighbours, then their rows, then reordering. An error at any step is
// returned as is.
template <class Hit>
asio::awaitable<AppResult<std::vector<Hit>>> fetch_semantic_hits(
    sql::Pool read_pool, std::vector<float> query_vector, InScopeIdsStep push_in_scope,
    RowsStatement rows_head, AppResult<Hit> (*read)(const sql::Row&)) {
  auto candidates =
      co_await knn_in_scope_anchors(read_pool, std::move(query_vector), std::move(push_in_scope));
  if (!candidates) co_return std::move(candidates).error();
  // No probe possible, so the row statement is not run and the result is an empty list.
  if (!*candidates) co_return std::vector<Hit>();
  auto query = rows_query(rows_head, **candidates);
  auto rows = co_await read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  auto hits = map_hit_rows(*rows, read);
  if (!hits) co_return std::move(hits).error();
  // Rows arrive in database order; they are put back into candidate order.
  co_return order_by_candidate_set(std::move(*hits), **candidates);
}

}  // namespace

// Example: "embedding float[ 384 ]" gives " 384 ", trimmed to "384", which reads as 384. "+12"
// gives 12. "-3", "3.5" or "[]" give none.
std::optional<std::uint64_t> parse_vec0_dimension(std::string_view definition) {
  const auto open = definition.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = definition.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string digits = text::trim_white_space_lossy(definition.substr(open + 1, close - open - 1));
  std::string_view text = digits;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value*10+digit fits exactly when value ≤ (max−digit)/10. At 1844674407370955161, digit 5
    // still fits (giving max), but digit 6 returns none.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// memcpy takes the float's bit pattern, and the shifts write the low byte first whatever the host
// byte order. For example, 1.0f (0x3F800000) becomes 00 00 80 3F.
sql::Blob vector_to_le_bytes(const std::vector<float>& vector) {
  static_assert(sizeof(float) == sizeof(std::uint32_t));
  sql::Blob bytes;
  bytes.reserve(vector.size() * 4);
  for (float element : vector) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &element, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xffU));
    }
  }
  return bytes;
}

asio::awaitable<AppResult<std::optional<std::uint64_t>>> live_vector_dimension(
    const sql::Pool& read_pool) {
  // The copy lives in the coroutine frame, so it outlives the reference across co_await.
  auto pool = read_pool;  // the caller's reference is not used after the first suspension
  auto query = sql::Query(kVectorTableDefinition);
  auto row = co_await pool.fetch_optional(std::move(query));
  if (!row) co_return AppInfraError::Sql(std::move(row).error());
  // A missing table is not an error: it gives an empty dimension.
  if (!*row) co_return std::optional<std::uint64_t>();
  auto definition = (*row)->get<std::string>("sql");
  if (!definition) co_return AppInfraError::Sql(std::move(definition).error());
  // A definition with no readable dimension also gives none.
  co_return parse_vec0_dimension(*definition);
}

// The query vector is bound as a blob and k is bound; the in-scope step writes the inner SELECT
// inside "IN (".
sql::Query knn_query(const std::vector<float>& query_vector, const InScopeIdsStep& push_in_scope) {
  sql::QueryBuilder builder(
      "SELECT search_document_vectors.rowid FROM search_document_vectors WHERE "
      "search_document_vectors.embedding MATCH vec_quantize_int8(");
  builder.push_bind(vector_to_le_bytes(query_vector))
      .push(", 'unit')")
      .push(" AND k = ")
      .push_bind(kCandidateLimit)
      .push(" AND search_document_vectors.rowid IN (");
  push_in_scope(builder);
  builder.push(")");
  return builder.build();
}

asio::awaitable<AppResult<std::optional<std::vector<std::int64_t>>>> knn_in_scope_anchors(
    sql::Pool read_pool, std::vector<float> query_vector, InScopeIdsStep push_in_scope) {
  using Candidates = std::optional<std::vector<std::int64_t>>;
  // Read on every call, so a recreated table's new dimension is noticed.
  auto dimension = co_await live_vector_dimension(read_pool);
  if (!dimension) co_return std::move(dimension).error();
  // A dimension mismatch returns no candidates before any neighbour statement runs.
  if (!*dimension || **dimension != query_vector.size()) co_return Candidates();
  auto query = knn_query(query_vector, push_in_scope);
  auto rows = co_await read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  std::vector<std::int64_t> candidates;
  candidates.reserve(rows->size());
  for (const auto& row : *rows) {
    // A row with no columns is reported as a missing rowid rather than read out of range.
    if (row.size() == 0) co_return AppInfraError::Sql(sql::SqlError::column_not_found("rowid"));
    // Only the first column, the rowid, is decoded.
    auto id = sql::Row::decode<std::int64_t>(row.columns().at(0), row.at(0));
    if (!id) co_return AppInfraError::Sql(std::move(id).error());
    candidates.push_back(*id);
  }
  // The ids keep the order the statement returned them in.
  co_return Candidates(std::move(candidates));
}

asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_semantic_frame_hits(
    sql::Pool read_pool, std::vector<float> query_vector, std::int64_t snapshot_id,
    NormalizedSearchRefinements refinements) {
  // snapshot_id and refinements are captured by value, so the step owns them across every
  // suspension; the anchor type is "frame".
  InScopeIdsStep in_scope = [snapshot_id,
                             refinements = std::move(refinements)](sql::QueryBuilder& builder) {
    push_in_scope_anchor_rowids(builder, "frame", snapshot_id, refinements);
  };
  co_return co_await fetch_semantic_hits<FrameHit>(std::move(read_pool), std::move(query_vector),
                                                   std::move(in_scope), kFrameRows,
                                                   &map_vector_frame_hit);
}

asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_semantic_audio_hits(
    sql::Pool read_pool, std::vector<float> query_vector, std::int64_t snapshot_id,
    NormalizedSearchRefinements refinements) {
  // Same scope step as for frames, with the anchor type "audio".
  InScopeIdsStep in_scope = [snapshot_id,
                             refinements = std::move(refinements)](sql::QueryBuilder& builder) {
    push_in_scope_anchor_rowids(builder, "audio", snapshot_id, refinements);
  };
  co_return co_await fetch_semantic_hits<AudioHit>(std::move(read_pool), std::move(query_vector),
                                                   std::move(in_scope), kAudioRows,
                                                   &map_vector_audio_hit);
}

}  // namespace zarvo::search
