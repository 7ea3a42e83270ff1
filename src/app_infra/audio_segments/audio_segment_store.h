// Queries on the audio_segments table: one segment by id, and the segments overlapping a range.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/db/store_pools.h"
#include "app_infra/records/audio_segment.h"

namespace zarvo {

class AudioSegmentStore {
 public:
  explicit AudioSegmentStore(StorePools pools) : pools_(std::move(pools)) {}

  boost::asio::awaitable<AppResult<std::optional<AudioSegment>>> get(std::int64_t id) const;

  // Segments that overlap [range_start, range_end], touching ends included. The times are
  // compared as stored RFC 3339 texts, so callers pass them in the stored form.
  boost::asio::awaitable<AppResult<std::vector<AudioSegment>>> list_overlapping_range(
      std::string range_start, std::string range_end,
      std::optional<AudioSegmentSourceKind> source_kind,
      std::optional<std::string> source_session_id) const;

  const StorePools& pools() const { return pools_; }

 private:
  StorePools pools_;
};

// The audio segment by id on a read pool; shared with ProcessingStore.
boost::asio::awaitable<AppResult<std::optional<AudioSegment>>> fetch_audio_segment_by_id(
    const sql::Pool& read_pool, std::int64_t id);

}  // namespace zarvo
