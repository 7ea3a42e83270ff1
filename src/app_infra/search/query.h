// The search query language: field operators (app:, source:, before:, after:, date:) read out of
// the query text, the FTS5 expression of the remaining words, and the problems found on the way.
// Parsing never fails as a whole; problems come back as SearchParseError values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/local_clock.h"
#include "app_infra/search/search_request.h"

namespace zarvo::search {

struct ParsedQuery {
  std::string fts_query;  // empty when there is nothing to match
  // One per distinct app: value, in query order; at most kMaxAppFilters.
  std::vector<SearchAppRefinement> apps;
  std::vector<AudioSegmentSourceKind> source_kinds;  // each at most once, first-seen order
  std::optional<SearchDateRangeRefinement> date_range;
  std::string residual_text;  // the words as typed, joined with one space
  std::vector<SearchParseError> errors;
  bool screen = false;  // source:screen

  bool operator==(const ParsedQuery&) const = default;
};

// Parses a query; date words are resolved against `clock`, whose date is read once per query.
// Text that is not well-formed UTF-8 is read with each ill-formed sequence as U+FFFD.
//
// A query refused for too many terms is read only up to the word that passes the limit, and its
// parse holds what was read up to there: the work and memory of a refused query are bounded by
// the limit, not by its length. (A query of many single letters is first read to its end,
// counted but not kept, since a later longer word would leave the letters out of the search.)
ParsedQuery parse_search_query(std::string_view query, const LocalClock& clock);
ParsedQuery parse_search_query(std::string_view query);

// The parse with the number of bytes of the query it read.
struct QueryReading {
  ParsedQuery parsed;
  std::size_t bytes_read = 0;
};
QueryReading read_search_query(std::string_view query, const LocalClock& clock);

// Folds the parsed operators into the caller's filters (absent: the default record).
SearchCaptureRefinements merge_parsed_field_operators(
    const std::optional<SearchCaptureRefinements>& refinements, const ParsedQuery& parsed);

// The text split at White_Space, empty pieces dropped, joined with single blanks.
std::string normalize_query(std::string_view text);

// Whether the query holds a date operator whose value resolved. This and the next question read
// the whole query, operator by operator, in constant memory.
bool query_carries_date_operator(std::string_view query, const LocalClock& clock);
bool query_carries_date_operator(std::string_view query);

// Whether the query holds an app filter with a value, or source:screen.
bool query_carries_screen_filter(std::string_view query);

}  // namespace zarvo::search
