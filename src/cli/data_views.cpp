// Building the data views from the broker's answers, which they take over.
#include "cli/data_views.h"

#include <utility>
#include <vector>

#include "cli/speaker_json.h"

namespace zarvo {

namespace {

using Json = nlohmann::ordered_json;

// Sets `key` to the list of records written by `write`, unless the list is empty.
template <class Record, class Write>
void put_unless_empty(Json& out, const char* key, const std::vector<Record>& records, Write write) {
  // An empty list leaves `key` out entirely rather than writing [], so a reader finds the key only
  // when there is at least one record.
  if (records.empty()) return;
  Json list = Json::array();
  for (const auto& record : records) list.push_back(write(record));
  out[key] = std::move(list);
}

// The value is taken by value: callers that move a response's member hand it over, while the const
// members read in search_result_context_data are copied in.
void put_if(Json& out, const char* key, std::optional<std::string> value) {
  if (value) out[key] = std::move(*value);
}

// The members that search and timeline data end with: speakerCoverage (when the answer was
// filtered by speaker), scopeClamped and requiredScope (when clamped).
void put_window_tail(Json& out, const std::optional<BrokerSpeakerCoverage>& coverage,
                     bool scope_clamped, std::optional<std::string> required_scope) {
  // speakerCoverage appears only when the broker sent one, but scopeClamped is always written,
  // false included, so every search and timeline view carries it.
  if (coverage) out["speakerCoverage"] = speaker_coverage_json(*coverage);
  out["scopeClamped"] = scope_clamped;
  put_if(out, "requiredScope", std::move(required_scope));
}

// The result is taken by value and its strings are moved out, so the broker's record is spent;
// context, span bounds and turns follow only when present or non-empty.
Json search_result_data(BrokerSearchResult result) {
  Json out = Json::object();
  out["id"] = std::move(result.id);
  out["kind"] = std::move(result.kind);
  out["snippet"] = std::move(result.snippet);
  out["startedAt"] = std::move(result.started_at);
  out["endedAt"] = std::move(result.ended_at);
  if (result.context) out["context"] = search_result_context_data(*result.context);
  if (result.span_start_ms) out["spanStartMs"] = *result.span_start_ms;
  if (result.span_end_ms) out["spanEndMs"] = *result.span_end_ms;
  put_unless_empty(out, "turns", result.turns, speaker_turn_json);
  return out;
}

Json timeline_interval_data(BrokerTimelineInterval interval) {
  Json out = Json::object();
  out["kind"] = std::move(interval.kind);
  out["startedAt"] = std::move(interval.started_at);
  // Unlike the other optional members, an absent end is written as an empty string rather than
  // left out, so every interval has an endedAt key.
  out["endedAt"] = std::move(interval.ended_at).value_or("");
  put_if(out, "opaqueId", std::move(interval.opaque_id));
  if (interval.context) out["context"] = search_result_context_data(*interval.context);
  put_unless_empty(out, "turns", interval.turns, speaker_turn_json);
  return out;
}

}  // namespace

// A context whose members are all absent still yields {}, and callers write it whenever the
// context itself is present, so such a record shows context as {}.
Json search_result_context_data(const BrokerSearchResultContext& context) {
  Json out = Json::object();
  put_if(out, "appBundleId", context.app_bundle_id);
  put_if(out, "appName", context.app_name);
  put_if(out, "windowTitle", context.window_title);
  put_if(out, "url", context.url);
  return out;
}

// results is always written, as [] when there are no hits, ahead of limit; nextCursor follows only
// when the broker returned one.
Json map_search_data(BrokerSearchResponse response) {
  Json results = Json::array();
  for (auto& result : response.results) results.push_back(search_result_data(std::move(result)));
  Json out = Json::object();
  out["results"] = std::move(results);
  out["limit"] = response.limit;
  put_if(out, "nextCursor", std::move(response.next_cursor));
  put_window_tail(out, response.speaker_coverage, response.scope_clamped,
                  std::move(response.required_scope));
  return out;
}

// intervals, limit and truncated are always written; coveredFrom and coveredTo each appear only
// when the broker set them, independently of one another.
Json map_timeline_data(BrokerTimelineResponse response) {
  Json intervals = Json::array();
  for (auto& interval : response.intervals) {
    intervals.push_back(timeline_interval_data(std::move(interval)));
  }
  Json out = Json::object();
  out["intervals"] = std::move(intervals);
  out["limit"] = response.limit;
  out["truncated"] = response.truncated;
  put_if(out, "coveredFrom", std::move(response.covered_from));
  put_if(out, "coveredTo", std::move(response.covered_to));
  put_window_tail(out, response.speaker_coverage, response.scope_clamped,
                  std::move(response.required_scope));
  return out;
}

Json show_text_data(BrokerShowTextResponse response) {
  Json out = Json::object();
  out["id"] = std::move(response.id);
  out["kind"] = std::move(response.kind);
  out["text"] = std::move(response.text);
  put_unless_empty(out, "speakers", response.speakers, speaker_json);
  put_unless_empty(out, "turns", response.turns, speaker_turn_json);
  return out;
}

// The response's opaque_id goes out under the key id, not opaqueId as in timeline intervals.
Json open_data(BrokerOpenInZarvoResponse response) {
  Json out = Json::object();
  out["id"] = std::move(response.opaque_id);
  out["opened"] = response.opened;
  return out;
}

}  // namespace zarvo
