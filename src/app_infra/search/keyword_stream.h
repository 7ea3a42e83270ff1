// The keyword retrieval of a search without a query vector, done once: one pass over the
// full-text index orders the documents of both lists (ids, ranks, spans), the rows of the screen
// hits that grouping needs are read by id afterwards, each audio segment is read once, and
// snippets are made only for the hits that reach a page. Every hit equals the row the full keyword
// statement gives for it, snippet aside.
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

// One audio document of the ordered keyword list: rank, span (NULL or negative read as 0) and
// its audio segment.
struct RankedAudioDocument {
  std::int64_t document_id = 0;
  double rank = 0;
  std::int64_t span_start_ms = 0;
  std::int64_t span_end_ms = 0;
  std::int64_t segment_id = 0;
};

// Every matching document of both lists in the keyword order, read in one pass over the
// full-text index: screen documents with a frame id, audio documents with a segment id. Whether
// the frame or segment exists is checked when their rows are read, as the full statements' joins
// do.
struct KeywordOrder {
  std::vector<RankedDocument> frames;
  std::vector<RankedAudioDocument> audio;
};
boost::asio::awaitable<AppResult<KeywordOrder>> fetch_keyword_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, bool want_frames, bool want_audio);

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

// The marked snippets of the given documents for the query, by document id.
boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids);

}  // namespace zarvo::search
