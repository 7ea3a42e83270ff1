// The vector probe: nearest neighbours of a query vector among the in-scope search documents,
// read from the vec0 table search_document_vectors, and turned into vector hits. A missing table
// or a dimension that differs from the query vector's is no failure: the probe finds nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/refinement_normalization.h"
#include "app_infra/search/search_hits.h"
#include "sql/pool.h"
#include "sql/query.h"
#include "sql/value.h"

namespace zarvo::search {

// Appends the SELECT of the in-scope document ids to a statement under construction.
using InScopeIdsStep = std::function<void(sql::QueryBuilder&)>;

// The dimension written between the first "[" and the next "]" of a vec0 table definition:
// digits with an optional leading "+", blanks around allowed; none for anything else.
std::optional<std::uint64_t> parse_vec0_dimension(std::string_view definition);

// Each float's four bytes, little-endian, in order.
sql::Blob vector_to_le_bytes(const std::vector<float>& vector);

// The dimension of search_document_vectors, read afresh from its stored definition; none when
// the table is missing or its definition names no readable dimension.
boost::asio::awaitable<AppResult<std::optional<std::uint64_t>>> live_vector_dimension(
    const sql::Pool& read_pool);

// The nearest-neighbour statement: at most 200 ids nearest to the query vector (quantized to int8
// in 'unit' mode by SQLite), restricted to the ids that `push_in_scope` selects.
sql::Query knn_query(const std::vector<float>& query_vector, const InScopeIdsStep& push_in_scope);

// The candidate ids, nearest first; none when the probe cannot run (no vector table, or a
// dimension that differs from the query vector's length), in which case no further statement
// runs.
boost::asio::awaitable<AppResult<std::optional<std::vector<std::int64_t>>>> knn_in_scope_anchors(
    sql::Pool read_pool, std::vector<float> query_vector, InScopeIdsStep push_in_scope);

// The vector hits of one result list, in candidate order; the same filters, anchor type and
// snapshot bound as the keyword statements apply before the neighbours are chosen.
boost::asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_semantic_frame_hits(
    sql::Pool read_pool, std::vector<float> query_vector, std::int64_t snapshot_id,
    NormalizedSearchRefinements refinements);
boost::asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_semantic_audio_hits(
    sql::Pool read_pool, std::vector<float> query_vector, std::int64_t snapshot_id,
    NormalizedSearchRefinements refinements);

}  // namespace zarvo::search
