// The timeline: what was on screen and what was heard between two times, for one client inside
// its grant. Screen intervals are runs of frame documents of one app window; audio intervals are
// single recordings. The answer lists them newest first, with the span of start times it covers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"
#include "app_infra/brokered_access/timeline_records.h"
#include "app_infra/records/audio_segment.h"
#include "app_infra/search/search_request.h"
#include "sql/query.h"

namespace zarvo {

// The timeline request kind. In this order: no grant is the authorization-required refusal; the
// limit is taken (20 when absent, at most 100, 0 stays 0); the window is clamped to the first
// grant's; the screen filters are normalised ("app", "windowTitle", "url", "urlRegex"); the
// speaker handle is verified (a bad one is the answer, as a refusal); a speaker with a screen
// filter is the conflict error. Then screen filters give screen intervals only, a speaker gives
// that speaker's recordings only (with coverage), and no filter gives both, sorted newest first
// and cut to the limit.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_timeline(
    BrokerOperationContext context, const AppInfra& infra, BrokerTimelineRequest request);

// The screen filters of a timeline, each already trimmed and checked.
struct BrokerTimelineScreenFilters {
  std::optional<std::string> app;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> url_regex;

  bool any() const { return app || window_title || url || url_regex; }
};

// Appends one condition per filter present, in the order app, window title, URL, URL pattern, on
// the columns of search_documents: the app matches the trimmed bundle id ignoring case or the app
// name key against the lowercased text; title and URL are substrings ignoring ASCII case; the
// pattern is matched by REGEXP, case-sensitively.
void push_broker_timeline_context_filters(sql::QueryBuilder& builder,
                                          const BrokerTimelineScreenFilters& filters);

// The screen statement: frame documents overlapping `range` as Julian days, filtered, grouped by
// group key, bundle id, app name and window title, latest first start then latest document, at
// most `limit` groups, each with its newest document's frame.
sql::Query broker_frame_timeline_query(const search::SearchDateRangeRefinement& range,
                                       const BrokerTimelineScreenFilters& filters,
                                       std::uint32_t limit);

// The recordings statement: recordings overlapping `range` both as stored text and as Julian
// days, only those holding a turn of `speaker` when one is given, by start, end and id, the first
// `limit` when one is given.
sql::Query broker_timeline_segments_query(
    const search::SearchDateRangeRefinement& range,
    const std::optional<search::SearchSpeakerRefinement>& speaker,
    std::optional<std::uint32_t> limit);

// At most `limit` screen intervals overlapping `range`, latest first start then latest document:
// frame documents grouped by group key, bundle id, app name and window title. The id and the
// guarded page address come from the group's newest document's frame; a group whose newest
// document has no frame gets neither.
boost::asio::awaitable<AppResult<std::vector<BrokerTimelineInterval>>> broker_frame_timeline(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    BrokerTimelineScreenFilters filters, std::uint32_t limit, OpaqueSecret secret,
    std::string grant_id);

// The earliest `limit` recordings overlapping `range` that hold a turn of the speaker, by start,
// end and id.
boost::asio::awaitable<AppResult<std::vector<AudioSegment>>> speaker_matched_segments_in_range(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    search::SearchSpeakerRefinement refinement, std::uint32_t limit);

struct SpeakerMatchedRecordings {
  std::vector<AudioSegment> segments;
  SpeakerTurnsBySegment turns;  // the speaker's turns in each segment
};

// speaker_matched_segments_in_range, and the speaker's turns in those segments.
boost::asio::awaitable<AppResult<SpeakerMatchedRecordings>> speaker_matched_recordings_in_range(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    search::SearchSpeakerRefinement refinement, std::uint32_t limit);

}  // namespace zarvo
