// The timeline's road: checks in a fixed order, then the sources that the filters pick, then one
// ordering and one cut. Screen documents are tested against the range as Julian days. Recordings
// are tested as stored text and as Julian days both, so that a recording whose instant lies
// outside the grant window never reaches a client, whatever offset or fraction its stored times
// are written with.
#include "app_infra/brokered_access/timeline.h"

#include <algorithm>
#include <utility>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/scoped_range_conditions.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"
#include "app_infra/records/column_read.h"
#include "app_infra/search/search_predicates.h"
#include "text/lowercase.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// Unlike the speakers limit, a requested 0 is not raised to 1 here; only the ceiling of 100
// applies.
constexpr std::uint32_t kDefaultTimelineLimit = 20;
constexpr std::uint32_t kMaxTimelineLimit = 100;

// The statement ends at `WHERE 1 = 1` so that each appended condition can begin with AND.
constexpr const char* kSelectSegmentsInRange =
    "SELECT id, source_kind, source_session_id, segment_index, file_path, started_at, ended_at, "
    "capture_segment_id, created_at, updated_at FROM audio_segments WHERE 1 = 1";

// The CTE groups frame documents per window. The statement is left open at `julianday(` so that
// the caller binds the range start next. The overlap test is "ends at or after start, starts at or
// before end". MAX(id) as sort_id marks the highest-id document of each group, which is joined
// back to fetch its frame.
constexpr const char* kFrameGroupsHead =
    "WITH grouped AS ( SELECT group_key, app_bundle_id, app_name, window_title, "
    "MIN(absolute_start_at) AS started_at, MAX(absolute_end_at) AS ended_at, MAX(id) AS sort_id "
    "FROM search_documents WHERE anchor_type = 'frame' AND julianday(absolute_end_at) >= "
    "julianday(";
// The tail closes the grouping, orders by latest start and then highest document id, and ends at
// LIMIT so that the caller binds the group count last.
constexpr const char* kFrameGroupsTail =
    "   GROUP BY group_key, app_bundle_id, app_name, window_title ) SELECT g.group_key, "
    "g.app_bundle_id, g.app_name, g.window_title, g.started_at, g.ended_at, g.sort_id, "
    "s.frame_id AS representative_frame_id FROM grouped g JOIN search_documents s ON s.id = "
    "g.sort_id ORDER BY g.started_at DESC, g.sort_id DESC LIMIT ";

// The recordings of broker_timeline_segments_query, read as audio segments.
asio::awaitable<AppResult<std::vector<AudioSegment>>> segments_in_range(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    std::optional<search::SearchSpeakerRefinement> speaker, std::optional<std::uint32_t> limit) {
  // Reads through the audio segment store's pool. A single row that fails to map fails the whole
  // list rather than being skipped.
  auto query = broker_timeline_segments_query(range, speaker, limit);
  auto read_pool = infra.audio_segment_store().pools().read_pool;
  auto rows = co_await read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());
  std::vector<AudioSegment> segments;
  segments.reserve(rows->size());
  for (const sql::Row& row : *rows) {
    auto segment = map_audio_segment(row);
    if (!segment) co_return segment.error();
    segments.push_back(std::move(*segment));
  }
  co_return segments;
}

// One row of the screen query.
struct FrameGroupRow {
  std::optional<std::string> app_bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::string started_at;
  std::string ended_at;
  std::optional<std::int64_t> representative_frame_id;
};

AppResult<FrameGroupRow> read_frame_group(const sql::Row& row) {
  FrameGroupRow group;
  records::ColumnReader columns(row);
  columns.read(group.app_bundle_id, "app_bundle_id");
  columns.read(group.app_name, "app_name");
  columns.read(group.window_title, "window_title");
  columns.read(group.started_at, "started_at");
  columns.read(group.ended_at, "ended_at");
  columns.read(group.representative_frame_id, "representative_frame_id");
  return columns.finish(std::move(group));
}

std::string_view audio_interval_kind(AudioSegmentSourceKind kind) {
  // Every kind other than SystemAudio is labelled microphone.
  return kind == AudioSegmentSourceKind::SystemAudio ? "audio_system" : "audio_microphone";
}

// Appends the first `limit` recordings as audio intervals, with the speaker's turns when a turn
// map is given.
void append_audio_intervals(std::vector<BrokerTimelineInterval>& intervals,
                            const std::vector<AudioSegment>& segments, std::uint32_t limit,
                            const SpeakerTurnsBySegment* turns, const OpaqueSecret& secret,
                            const std::string& grant_id) {
  // Only the first `limit` segments are kept, in the order given. For example, 50 ascending
  // segments with limit 20 yield the 20 earliest.
  const std::size_t count = std::min<std::size_t>(segments.size(), limit);
  for (std::size_t i = 0; i < count; ++i) {
    const AudioSegment& segment = segments[i];
    BrokerTimelineInterval interval;
    interval.kind = audio_interval_kind(segment.source_kind);
    interval.started_at = segment.started_at;
    interval.ended_at = segment.ended_at;
    interval.opaque_id = encode_signed_opaque_id("audio", segment.id, grant_id, secret);
    // Without a turn map, or for a segment missing from it, the interval's turns stay at their
    // default.
    if (turns != nullptr) {
      const auto found = turns->find(segment.id);
      if (found != turns->end()) interval.turns = found->second;
    }
    intervals.push_back(std::move(interval));
  }
}

// Newest start first; at equal starts "frame" before "audio_system" before "audio_microphone"
// (kind descending); both compared byte by byte. Ties keep their order.
void order_newest_first(std::vector<BrokerTimelineInterval>& intervals) {
  // Start times are compared as strings. Kind ordering works because 'f' > 'a' and, after
  // "audio_", 's' > 'm'. stable_sort keeps equal intervals in the order appended: frames before
  // recordings.
  if (intervals.size() < 2) return;
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const BrokerTimelineInterval& a, const BrokerTimelineInterval& b) {
                     if (a.started_at != b.started_at) return a.started_at > b.started_at;
                     return a.kind > b.kind;
                   });
}

// Screen filters and speaker refinement after validation; at most one of the two kinds is used by
// a request that gets past the conflict check.
struct NormalisedTimelineFilters {
  BrokerTimelineScreenFilters screen;
  std::optional<search::SearchSpeakerRefinement> speaker;
};

// The filters in the order the timeline checks them: the four screen filters, then the speaker
// handle (a refusal is the answer), then the conflict between the two kinds.
AppResult<RefusalOr<NormalisedTimelineFilters>> normalise_timeline_filters(
    const BrokerOperationContext& context, const BrokerTimelineRequest& request) {
  using Outcome = RefusalOr<NormalisedTimelineFilters>;
  // The first failing filter returns its error, and the later filters are not examined. So a bad
  // app wins over a bad URL pattern.
  NormalisedTimelineFilters filters;
  auto app = broker_app_refinement(request.app);
  if (!app) return app.error();
  // Only the refinement's value is kept as the screen app filter.
  if (*app) filters.screen.app = (*app)->value;
  auto window_title = broker_substring_filter(request.window_title, "windowTitle");
  if (!window_title) return window_title.error();
  filters.screen.window_title = std::move(*window_title);
  auto url = broker_substring_filter(request.url, "url");
  if (!url) return url.error();
  filters.screen.url = std::move(*url);
  auto url_regex = broker_url_regex_filter(request.url_regex);
  if (!url_regex) return url_regex.error();
  filters.screen.url_regex = std::move(*url_regex);

  // The handle is checked against the context's grants. A bad handle is a refusal carried as a
  // successful Outcome, not an AppResult error, so the caller answers with it directly.
  auto speaker = broker_speaker_refinement(context.app_config_dir, context.grants, request.speaker);
  if (!speaker) return speaker.error();
  if (const auto* refusal = refusal_of(*speaker)) return Outcome(*refusal);
  filters.speaker = std::get<std::optional<search::SearchSpeakerRefinement>>(*speaker);
  // The conflict is checked only after both kinds have parsed, so a malformed filter or handle is
  // reported before the conflict.
  if (filters.speaker && filters.screen.any()) return speaker_screen_filter_conflict();
  return Outcome(std::move(filters));
}

}  // namespace

// covered_from and covered_to are the smallest and largest start times, compared as strings; end
// times play no part. An empty list leaves both unset.
BrokerTimelineResponse BrokerTimelineResponse::page(
    std::vector<BrokerTimelineInterval> intervals, std::uint32_t limit,
    std::optional<BrokerSpeakerCoverage> speaker_coverage) {
  BrokerTimelineResponse response;
  for (const BrokerTimelineInterval& interval : intervals) {
    if (!response.covered_from || interval.started_at < *response.covered_from) {
      response.covered_from = interval.started_at;
    }
    if (!response.covered_to || interval.started_at > *response.covered_to) {
      response.covered_to = interval.started_at;
    }
  }
  // An exactly full page counts as truncated. With limit 20, a list of 20 sets it and one of 19
  // does not; with limit 0 it is always set.
  response.truncated = intervals.size() >= limit;
  response.intervals = std::move(intervals);
  response.limit = limit;
  response.speaker_coverage = std::move(speaker_coverage);
  return response;
}

void push_broker_timeline_context_filters(sql::QueryBuilder& builder,
                                          const BrokerTimelineScreenFilters& filters) {
  if (filters.app) {
    // The app matches the trimmed bundle id with case ignored by SQL LOWER, or the stored app name
    // key against the fully lowercased filter.
    builder.push(" AND (LOWER(TRIM(COALESCE(app_bundle_id, ''))) = LOWER(")
        .push_bind(*filters.app)
        .push(") OR app_name_search_key = ")
        .push_bind(text::to_lower_full(*filters.app))
        .push(")");
  }
  if (filters.window_title) {
    // COALESCE makes a NULL title compare as the empty string. ESCAPE makes backslash the escape
    // character of the bound contains pattern.
    builder.push(" AND LOWER(COALESCE(window_title, '')) LIKE LOWER(")
        .push_bind(search::sqlite_contains_like_pattern(*filters.window_title))
        .push(") ESCAPE '\\'");
  }
  if (filters.url) {
    builder.push(" AND LOWER(COALESCE(url, '')) LIKE LOWER(")
        .push_bind(search::sqlite_contains_like_pattern(*filters.url))
        .push(") ESCAPE '\\'");
  }
  if (filters.url_regex) {
    // No LOWER here, so the pattern is matched as written; a NULL URL is tested as the empty
    // string.
    builder.push(" AND COALESCE(url, '') REGEXP ").push_bind(*filters.url_regex);
  }
}

sql::Query broker_frame_timeline_query(const search::SearchDateRangeRefinement& range,
                                       const BrokerTimelineScreenFilters& filters,
                                       std::uint32_t limit) {
  // The binds must go in placeholder order: range start, range end, then each filter's binds, then
  // the limit.
  sql::QueryBuilder builder(kFrameGroupsHead);
  builder.push_bind(range.start);
  builder.push(") AND julianday(absolute_start_at) <= julianday(").push_bind(range.end).push(")");
  push_broker_timeline_context_filters(builder, filters);
  builder.push(kFrameGroupsTail).push_bind(std::int64_t{limit});
  return builder.build();
}

sql::Query broker_timeline_segments_query(
    const search::SearchDateRangeRefinement& range,
    const std::optional<search::SearchSpeakerRefinement>& speaker,
    std::optional<std::uint32_t> limit) {
  sql::QueryBuilder builder(kSelectSegmentsInRange);
  // The overlap condition is appended on the table's own start and end columns.
  push_stored_range_overlap(builder, "started_at", "ended_at", range);
  if (speaker) {
    builder.push(" AND ");
    // The speaker's predicate is correlated on the outer segment id, keeping only segments that
    // hold a matching turn.
    speaker->push_exists_predicate(builder, "audio_segments.id");
  }
  builder.push(" ORDER BY started_at ASC, ended_at ASC, id ASC");
  // Without a limit every overlapping recording is returned.
  if (limit) builder.push(" LIMIT ").push_bind(std::int64_t{*limit});
  return builder.build();
}

asio::awaitable<AppResult<std::vector<BrokerTimelineInterval>>> broker_frame_timeline(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    BrokerTimelineScreenFilters filters, std::uint32_t limit, OpaqueSecret secret,
    std::string grant_id) {
  auto query = broker_frame_timeline_query(range, filters, limit);
  auto read_pool = infra.search_store().pools().read_pool;
  auto rows = co_await read_pool.fetch_all(std::move(query));
  if (!rows) co_return AppInfraError::Sql(std::move(rows).error());

  std::vector<FrameGroupRow> groups;
  std::vector<std::int64_t> frame_ids;
  groups.reserve(rows->size());
  for (const sql::Row& row : *rows) {
    auto group = read_frame_group(row);
    if (!group) co_return group.error();
    // Frame ids are collected so that every group's metadata comes from one snapshot lookup.
    if (group->representative_frame_id) frame_ids.push_back(*group->representative_frame_id);
    groups.push_back(std::move(*group));
  }
  auto snapshots = co_await infra.get_frame_metadata_snapshots(std::move(frame_ids));
  if (!snapshots) co_return snapshots.error();

  std::vector<BrokerTimelineInterval> intervals;
  intervals.reserve(groups.size());
  for (FrameGroupRow& group : groups) {
    BrokerTimelineInterval interval;
    interval.kind = "frame";
    interval.started_at = std::move(group.started_at);
    interval.ended_at = std::move(group.ended_at);
    std::optional<std::string> url;
    // A group whose top document has no frame gets neither an opaque id nor a URL.
    if (group.representative_frame_id) {
      const std::int64_t frame_id = *group.representative_frame_id;
      interval.opaque_id = encode_signed_opaque_id("frame", frame_id, grant_id, secret);
      const auto snapshot = snapshots->find(frame_id);
      // A frame missing from the snapshots, or lacking a browser URL, leaves the URL absent.
      if (snapshot != snapshots->end() && snapshot->second.browser_url) {
        // The URL passes through guard_url before it reaches the interval's context.
        url = guard_url(*snapshot->second.browser_url);
      }
    }
    interval.context =
        broker_search_result_context(std::move(group.app_bundle_id), std::move(group.app_name),
                                     std::move(group.window_title), std::move(url));
    intervals.push_back(std::move(interval));
  }
  co_return intervals;
}

asio::awaitable<AppResult<std::vector<AudioSegment>>> speaker_matched_segments_in_range(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    search::SearchSpeakerRefinement refinement, std::uint32_t limit) {
  co_return co_await segments_in_range(infra, std::move(range), refinement, limit);
}

asio::awaitable<AppResult<SpeakerMatchedRecordings>> speaker_matched_recordings_in_range(
    const AppInfra& infra, search::SearchDateRangeRefinement range,
    search::SearchSpeakerRefinement refinement, std::uint32_t limit) {
  auto segments =
      co_await speaker_matched_segments_in_range(infra, std::move(range), refinement, limit);
  if (!segments) co_return segments.error();
  // Turns are fetched only for the segments that were returned, not for the whole range.
  std::vector<std::int64_t> ids;
  ids.reserve(segments->size());
  for (const AudioSegment& segment : *segments) ids.push_back(segment.id);
  auto turns = co_await speaker_matched_turns_for_segments(infra, refinement, std::move(ids));
  if (!turns) co_return turns.error();
  co_return SpeakerMatchedRecordings{std::move(*segments), std::move(*turns)};
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_timeline(BrokerOperationContext context,
                                                                    const AppInfra& infra,
                                                                    BrokerTimelineRequest request) {
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  const BrokerGrant& grant = context.grants.front();
  // An absent limit gives 20 and anything above 100 gives 100. For example, 150 becomes 100, while
  // 0 stays 0 and yields an empty page.
  const std::uint32_t limit =
      std::min(request.limit.value_or(kDefaultTimelineLimit), kMaxTimelineLimit);

  auto scoped = scoped_date_range(grant.scope, request.from, request.to, context.clock);
  if (!scoped) co_return scoped.error();
  // Both ends are given, so the clamped range is always there.
  const search::SearchDateRangeRefinement range = scoped->date_range.value();

  auto filters = normalise_timeline_filters(context, request);
  if (!filters) co_return filters.error();
  if (const auto* refusal = refusal_of(*filters)) co_return *refusal;
  // The screen filters and the speaker are bound by reference into the held filters.
  const auto& [screen, speaker] = std::get<NormalisedTimelineFilters>(*filters);

  auto secret = load_or_create_opaque_secret(context.app_config_dir);
  if (!secret) co_return secret.error();

  std::vector<BrokerTimelineInterval> intervals;
  std::optional<BrokerSpeakerCoverage> coverage;
  // Screen filters exclude recordings entirely; the conflict check has already ruled out a speaker
  // here.
  if (screen.any()) {
    // The query orders and limits the page already.
    auto frames = co_await broker_frame_timeline(infra, range, screen, limit, *secret, grant.id);
    if (!frames) co_return frames.error();
    intervals = std::move(*frames);
  } else if (speaker) {
    auto recordings = co_await speaker_matched_recordings_in_range(infra, range, *speaker, limit);
    if (!recordings) co_return recordings.error();
    // Coverage is counted over the whole range, independent of the page limit.
    auto counted = co_await speaker_coverage(infra, *speaker, range);
    if (!counted) co_return counted.error();
    // Only this branch sets coverage; the other two leave it absent.
    coverage = *counted;
    append_audio_intervals(intervals, recordings->segments, limit, &recordings->turns, *secret,
                           grant.id);
  } else {
    auto frames = co_await broker_frame_timeline(infra, range, screen, limit, *secret, grant.id);
    if (!frames) co_return frames.error();
    intervals = std::move(*frames);
    // Read whole and ascending, so the candidates are the earliest recordings of the range.
    auto segments = co_await segments_in_range(infra, range, std::nullopt, std::nullopt);
    if (!segments) co_return segments.error();
    // Up to `limit` frames and up to `limit` recordings are appended, so the list can hold twice
    // the limit before the cut below.
    append_audio_intervals(intervals, *segments, limit, nullptr, *secret, grant.id);
  }
  // The screen-only page is already ordered and limited by its statement. The other branches are
  // sorted here, and the newest `limit` are kept. For example, 20 frames plus 20 recordings at
  // limit 20 are sorted together and cut to 20.
  if (!screen.any()) {
    order_newest_first(intervals);
    if (intervals.size() > limit) intervals.resize(limit);
  }

  BrokerTimelineResponse response =
      BrokerTimelineResponse::page(std::move(intervals), limit, std::move(coverage));
  // The window was narrowed to the grant, so the answer reports the clamp and the scope that was
  // required.
  if (scoped->required_scope) {
    response.scope_clamped = true;
    response.required_scope = std::string(required_scope_label(*scoped->required_scope));
  }
  co_return response;
}

}  // namespace zarvo
