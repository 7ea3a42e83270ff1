// The search road taken step by step, exactly as written down for the search engine: every
// screen pass re-runs the keyword statement with a growing OFFSET and regroups all hits, and the
// audio list re-runs it per batch. Tests compare the production search against it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app_infra/search/search_store.h"

namespace zarvo::search::testing {

boost::asio::awaitable<AppResult<SearchCaptureResponse>> step_by_step_search(
    sql::Pool read_pool, SearchCaptureRequest request, SearchOptions options);

}  // namespace zarvo::search::testing
