// The brokered search's request and answer: what the front ends ask for and the ranked page of
// screen and audio results they get back, each result named by a signed opaque result id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/speaker_records.h"

namespace zarvo {

struct BrokerSearchRequest {
  std::string query;                // the engine's query language, passed on unchanged
  std::optional<std::string> from;  // RFC 3339; clamped to the grant window
  std::optional<std::string> to;    // RFC 3339; clamped to the grant window
  std::optional<std::uint32_t> limit;
  std::optional<std::string> app;           // bundle identifier or application name
  std::optional<std::string> window_title;  // case-insensitive substring
  std::optional<std::string> url;           // case-insensitive substring of the guarded address
  std::optional<std::string> url_regex;     // regular expression over the guarded address
  std::optional<std::string> speaker;       // speaker handle
  std::optional<std::string> cursor;        // the next cursor of a previous page

  friend bool operator==(const BrokerSearchRequest&, const BrokerSearchRequest&) = default;
};

// One brokered hit.
struct BrokerSearchResult {
  std::string id;       // opaque result id of the frame or the audio recording, bound to the grant
  std::string kind;     // "frame", "audio_system" or "audio_microphone"
  std::string snippet;  // as the engine gives it, matches between "<mark>" and "</mark>"
  std::string started_at;  // RFC 3339, as the engine gives it
  std::string ended_at;
  std::optional<BrokerSearchResultContext> context;  // screen results only
  std::optional<std::int64_t> span_start_ms;  // audio only: the matched span in the recording
  std::optional<std::int64_t> span_end_ms;
  std::vector<BrokerSpeakerTurn> turns;  // audio results of a speaker-filtered search only

  friend bool operator==(const BrokerSearchResult&, const BrokerSearchResult&) = default;
};

struct BrokerSearchResponse {
  std::vector<BrokerSearchResult> results;                // best first
  std::uint32_t limit = 0;                                // the effective page size, 1 to 100
  std::optional<std::string> next_cursor;                 // absent on the last page
  std::optional<BrokerSpeakerCoverage> speaker_coverage;  // exactly when a speaker filter was given
  bool scope_clamped = false;
  // "lastDay", "last7Days" or "allRetained"; present exactly when scope_clamped is set.
  std::optional<std::string> required_scope;

  friend bool operator==(const BrokerSearchResponse&, const BrokerSearchResponse&) = default;
};

}  // namespace zarvo
