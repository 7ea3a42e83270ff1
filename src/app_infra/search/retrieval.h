// Keyword retrieval from the full-text index: the frame and audio keyword statements (built apart
// from their running, so a caller may prepare one and step it), one batch of hits per run, and
// the page-size arithmetic of a search.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/refinement_normalization.h"
#include "app_infra/search/search_hits.h"
#include "sql/pool.h"
#include "sql/query.h"

namespace zarvo::search {

// The keyword statements: full-text MATCH of `fts_query`, the anchor type, documents up to
// `snapshot_id`, the filters, best match (lowest weighted bm25) first, ties by the later start
// time and then the larger document id, then LIMIT and OFFSET.
sql::Query frame_hits_query(std::string_view fts_query,
                            const NormalizedSearchRefinements& refinements,
                            std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset);
sql::Query audio_hits_query(std::string_view fts_query,
                            const NormalizedSearchRefinements& refinements,
                            std::int64_t snapshot_id, std::int64_t limit, std::int64_t offset);

// Runs one batch on the read pool and reads its rows in statement order. A failing statement is
// AppInfraError::Sql; the first row that cannot be read fails the whole batch with its error.
// The arguments are used before the first suspension; nothing refers to them afterwards.
boost::asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hits(
    const sql::Pool& read_pool, std::string_view fts_query,
    const NormalizedSearchRefinements& refinements, std::int64_t snapshot_id, std::int64_t limit,
    std::int64_t offset);
boost::asio::awaitable<AppResult<std::vector<AudioHit>>> fetch_audio_hits(
    const sql::Pool& read_pool, std::string_view fts_query,
    const NormalizedSearchRefinements& refinements, std::int64_t snapshot_id, std::int64_t limit,
    std::int64_t offset);

// The page size of a result list: absent gives 5, 0 stays 0, anything else is capped at 50.
std::uint32_t clamp_limit(std::optional<std::uint32_t> limit);

// The limit of the first screen batch: 50 × min(offset + page_size + 1, 100), at least 250.
std::uint64_t hit_fetch_limit(std::uint64_t offset, std::uint32_t page_size);

}  // namespace zarvo::search
