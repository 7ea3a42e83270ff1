// The keyword retrieval of a search without a query vector, done once: after the ordering pass
// (keyword_order.h), the rows of the screen hits that grouping needs are read by id, each audio
// segment is read once, and snippets are made only for the hits that reach a page. Every hit equals
// the row the full keyword statement gives for it, snippet aside.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/keyword_order.h"
#include "app_infra/search/search_hits.h"
#include "sql/pool.h"

namespace zarvo::search {

// The screen hits of the given documents, in the given order, with their ranks and an empty
// snippet.
boost::asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hit_rows(
    sql::Pool read_pool, std::vector<RankedDocument> documents);

// The audio segments with the given ids and each one's secret redaction count; ids without a
// segment row are absent.
struct SegmentWithRedactions {
  AudioSegment segment;
  std::uint32_t redactions = 0;
};
boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, SegmentWithRedactions>>>
fetch_segments_with_redactions(sql::Pool read_pool, std::vector<std::int64_t> segment_ids);

// The marked snippets of the given documents for the query, by document id. An expression with a
// prefix is evaluated once for the whole list (up to 500 ids), any other once per id.
boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids);

}  // namespace zarvo::search
