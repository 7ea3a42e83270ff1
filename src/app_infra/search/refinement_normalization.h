// Validation of a search's filters and their normalized form for the SQL predicates: conflicting
// combinations, the date range in UTC, trimmed texts, app matching keys, the URL pattern checked
// by the engine that will run it, duplicates removed, and no filter past what the database can
// run. Depends on nothing but its argument.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/search_request.h"

namespace zarvo::search {

// A window in UTC; both texts end in "Z".
struct NormalizedDateRange {
  std::string start;
  std::string end;

  bool operator==(const NormalizedDateRange&) const = default;
};

// One app filter as the predicates match it; the fields that `kind` does not use are empty.
struct NormalizedAppRefinement {
  AppMatchKind kind = AppMatchKind::BundleIdOrNameKey;
  std::string bundle_id;  // BundleIdOrNameKey and BundleIdOnly: the trimmed value, case kept
  std::string name_key;   // BundleIdOrNameKey and NameKeyOnly: the trimmed value lowercased

  bool operator==(const NormalizedAppRefinement&) const = default;
};

struct NormalizedSearchRefinements {
  std::optional<NormalizedDateRange> date_range;
  std::vector<NormalizedAppRefinement> apps;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> url_regex;  // known to compile
  std::vector<AudioSegmentSourceKind> source_kinds;
  std::optional<SearchSpeakerRefinement> speaker;
  bool screen = false;
  SearchCaptureRefinements applied;  // the cleaned filters, as the response shows them

  bool operator==(const NormalizedSearchRefinements&) const = default;
};

using SearchParseErrors = std::vector<SearchParseError>;
using NormalizedRefinementsResult =
    boost::system::result<NormalizedSearchRefinements, SearchParseErrors>;

// The normalized filters, or every problem found, each about the request as a whole. Absent
// refinements read as the default record.
NormalizedRefinementsResult normalize_search_refinements(
    const std::optional<SearchCaptureRefinements>& refinements);

// Lets NormalizedRefinementsResult::value() report a misuse; callers test the result first.
[[noreturn]] void throw_exception_from_error(const SearchParseErrors& errors,
                                             const boost::source_location& location);

}  // namespace zarvo::search
