// Alignment of audio results with the screen: for each audio result of a page, the frame that was
// on show when its first heard passage began, taken from the screen recording of the same
// capture (or the audio's own session).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/search_results.h"
#include "sql/pool.h"

namespace zarvo::search {

// Fills in aligned_frame of each result, one result after the other, on one connection; the first
// failure stops it.
boost::asio::awaitable<AppResult<void>> align_audio_results(sql::Pool read_pool,
                                                            std::vector<AudioSearchResult>& page);

// The screen recording session of the capture the segment belongs to, if any.
boost::asio::awaitable<AppResult<std::optional<std::string>>>
screen_source_session_id_for_audio_alignment(sql::Pool read_pool, AudioSegment segment);

// The latest frame of `session_id` in [start - 10 s, start], else the earliest in
// (start, start + 10 s]. Capture times are compared as stored texts.
boost::asio::awaitable<AppResult<std::optional<Frame>>> find_aligned_frame(sql::Pool read_pool,
                                                                           std::string session_id,
                                                                           std::string start);

}  // namespace zarvo::search
