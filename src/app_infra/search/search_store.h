// The search store of AppInfra: a pool pair on the opened capture index. The search itself and
// the lookups the broker makes are its operations.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra_error.h"
#include "app_infra/db/store_pools.h"
#include "app_infra/search/keyword_order.h"
#include "app_infra/search/local_clock.h"
#include "app_infra/search/search_request.h"
#include "app_infra/search/search_response.h"

namespace zarvo::search {

// Text that a frame reuses from an equivalent capture, and the subject it was recognised on.
struct EquivalentReuseText {
  std::string text;                 // as stored, white space kept
  std::string source_subject_type;  // "frame" or "audio_segment", as stored
  std::int64_t source_subject_id = 0;

  bool operator==(const EquivalentReuseText&) const = default;
};

// Batch sizes of the keyword loops. The defaults are the search's own; tests shrink them to
// exercise several passes on a small index.
struct SearchBatchSizes {
  std::uint64_t first_frame_floor = 250;   // the first screen batch: at least this many rows,
  std::uint64_t first_frame_per_group = 50;  // or this many per group needed (up to 100 groups)
  std::uint64_t next_frame = 5000;
  std::uint64_t audio = 5000;
};

// What a search takes besides its request: the clock and zone of date words, batch sizes, and
// when the keyword ordering pass is shared out among connections.
struct SearchOptions {
  LocalClock clock = LocalClock::system();
  SearchBatchSizes batches;
  OrderingSplit ordering_split;
};

class SearchStore {
 public:
  explicit SearchStore(StorePools pools) : pools_(std::move(pools)) {}

  const StorePools& pools() const { return pools_; }

  // One search: a page of grouped screen results and one of audio results, stable against a
  // snapshot of the search documents. Problems in the query or the filters come back in an empty
  // response; only database and stored-data failures are errors. Runs only on the read pool.
  boost::asio::awaitable<AppResult<SearchCaptureResponse>> search_capture(
      SearchCaptureRequest request) const;
  boost::asio::awaitable<AppResult<SearchCaptureResponse>> search_capture(
      SearchCaptureRequest request, SearchOptions options) const;

  // The newest text that the frame's screen documents reuse from an equivalent capture: highest
  // document id first, then highest processing result id; an empty text or one of blanks only
  // never qualifies. None when the frame reuses no text.
  boost::asio::awaitable<AppResult<std::optional<EquivalentReuseText>>>
  equivalent_reuse_text_for_frame(std::int64_t frame_id) const;

 private:
  StorePools pools_;
};

}  // namespace zarvo::search
