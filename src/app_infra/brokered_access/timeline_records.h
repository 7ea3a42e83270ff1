// The timeline's request and answer: what was on screen and what was heard between two times, as
// intervals newest first, with the span they cover.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/speaker_records.h"

namespace zarvo {

struct BrokerTimelineRequest {
  std::string from;  // RFC 3339, required
  std::string to;    // RFC 3339, required
  std::optional<std::uint32_t> limit;
  std::optional<std::string> app;           // bundle identifier or application name
  std::optional<std::string> window_title;  // substring of the window title
  std::optional<std::string> url;           // substring of the guarded page address
  std::optional<std::string> url_regex;     // regular expression over the guarded page address
  std::optional<std::string> speaker;       // speaker handle

  friend bool operator==(const BrokerTimelineRequest&, const BrokerTimelineRequest&) = default;
};

// A run of frames of one app window, or one audio recording.
struct BrokerTimelineInterval {
  std::string kind;        // "frame", "audio_system" or "audio_microphone"
  std::string started_at;  // as stored, not reformatted
  std::optional<std::string> ended_at;
  std::optional<std::string> opaque_id;
  std::optional<BrokerSearchResultContext> context;  // screen intervals
  std::vector<BrokerSpeakerTurn> turns;              // audio intervals of a speaker-filtered answer

  friend bool operator==(const BrokerTimelineInterval&, const BrokerTimelineInterval&) = default;
};

struct BrokerTimelineResponse {
  std::vector<BrokerTimelineInterval> intervals;  // newest first
  std::optional<std::string> covered_from;        // smallest started_at among the intervals
  std::optional<std::string> covered_to;          // largest started_at among the intervals
  // "lastDay", "last7Days" or "allRetained"; present only when scope_clamped is set.
  std::optional<std::string> required_scope;
  std::optional<BrokerSpeakerCoverage> speaker_coverage;  // only when a speaker filter was given
  std::uint32_t limit = 0;                                // the effective limit
  bool truncated = false;  // the page holds at least `limit` intervals
  bool scope_clamped = false;

  // The answer for a page: covered_from and covered_to are the smallest and largest started_at
  // (compared byte by byte; absent for an empty page), truncated is intervals.size() >= limit (so a
  // limit of 0 is always truncated), and the scope flags are unset.
  static BrokerTimelineResponse page(std::vector<BrokerTimelineInterval> intervals,
                                     std::uint32_t limit,
                                     std::optional<BrokerSpeakerCoverage> speaker_coverage);

  friend bool operator==(const BrokerTimelineResponse&, const BrokerTimelineResponse&) = default;
};

}  // namespace zarvo
