// The answer of a search: one page of screen results and one of audio results, the filters that
// applied, the snapshot the pages are stable against, and the problems found in the request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_infra/search/search_request.h"
#include "app_infra/search/search_results.h"

namespace zarvo::search {

struct SearchCaptureResponse {
  SearchCaptureRefinements refinements;  // the filters that applied
  std::string normalized_query;
  std::vector<FrameSearchResult> frames;
  std::vector<AudioSearchResult> audio;
  std::string query;  // the residual text as the parser left it
  std::vector<SearchParseError> errors;
  std::int64_t snapshot_document_id = 0;
  bool frames_has_more = false;
  bool audio_has_more = false;

  bool operator==(const SearchCaptureResponse&) const = default;
};

// The answer of a search that ran no statement.
SearchCaptureResponse empty_search_response(std::string normalized_query,
                                            SearchCaptureRefinements refinements,
                                            std::string residual_text,
                                            std::vector<SearchParseError> errors);

}  // namespace zarvo::search
