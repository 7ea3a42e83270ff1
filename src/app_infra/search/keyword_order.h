// The order of every keyword hit of a search without a query vector, read in one pass over the
// full-text index: document ids, ranks and what grouping needs, in the keyword order "rank ASC,
// absolute_start_at DESC, id DESC".
//
// A long pass is shared out: the first connection reads in id order, and when the rest of the
// index looks long enough to pay for more connections, the remaining id range is cut into equal
// parts that this connection and the pool's others read at once (pool_parts.h); when no other
// connection opens, this one reads them all. Every part sorts its own rows; the sorted runs are
// then merged. The rows and their order do not depend on how the pass was cut. A pass whose
// expression holds a prefix is cut once, into two halves read at once (see fetch_keyword_order).
//
// A row whose anchor columns the full statements could not join (a frame_id or segment value that
// matches no record, spans that do not read for a row that joins no segment) is skipped as the
// joins skip it, never read strictly.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/refinement_normalization.h"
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

// Every matching document of both lists in the keyword order: screen documents with a frame id,
// audio documents with a segment id. Whether the frame or segment exists is checked when their
// rows are read, as the full statements' joins do.
struct KeywordOrder {
  std::vector<RankedDocument> frames;
  std::vector<RankedAudioDocument> audio;
};

// When the first connection, reading in id order, stops to share out the rest: it checks every
// `rows_per_check` rows once it has run `first_check`, and stops when the rest, judged by the
// share of the id range read so far, looks longer than `worth_warm`, or than `worth_cold` while
// the pool has not yet opened all its connections (a new connection costs a key derivation).
struct OrderingSplit {
  std::chrono::milliseconds first_check{20};
  std::chrono::milliseconds worth_warm{20};
  std::chrono::milliseconds worth_cold{250};
  std::size_t rows_per_check = 1024;
};

boost::asio::awaitable<AppResult<KeywordOrder>> fetch_keyword_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, bool want_frames, bool want_audio, OrderingSplit split = {});

}  // namespace zarvo::search
