// The keyword retrieval of a search without a query vector, done once: the order of the matching
// documents comes from a lean statement (ids and ranks only), the rows of the hits that grouping
// needs are read by id afterwards, and snippets are made only for the hits that reach a page.
// Every hit equals the row the full keyword statement gives for it, snippet aside.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/refinement_normalization.h"
#include "app_infra/search/search_hits.h"
#include "sql/pool.h"

namespace zarvo::search {

// One document of the ordered keyword list: its id and weighted bm25 rank.
struct RankedDocument {
  std::int64_t document_id = 0;
  double rank = 0;
};

// One batch of the screen keyword order (LIMIT/OFFSET as the full statement takes them).
boost::asio::awaitable<AppResult<std::vector<RankedDocument>>> fetch_frame_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset);

// The screen hits of the given documents, in the given order, with their ranks and an empty
// snippet.
boost::asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hit_rows(
    sql::Pool read_pool, std::vector<RankedDocument> documents);

// Every audio keyword hit in statement order, with an empty snippet.
boost::asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_all_audio_hit_rows(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id);

// The marked snippets of the given documents for the query, by document id.
boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids);

}  // namespace zarvo::search
