// The brokered search operation and the engine filters it builds.
#include "app_infra/brokered_access/brokered_search.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/search_cursor.h"
#include "app_infra/brokered_access/search_page_merge.h"
#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "app_infra/search/query.h"

namespace zarvo {

namespace {

constexpr std::uint32_t kDefaultSearchPageSize = 20;
constexpr std::uint32_t kMaxSearchPageSize = 100;

}  // namespace

// For example, no limit gives 20, 0 gives 1, 37 stays 37, and 250 gives 100.
std::uint32_t broker_search_page_size(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultSearchPageSize;
  return std::clamp<std::uint32_t>(*limit, 1, kMaxSearchPageSize);
}

AppResult<BrokerSearchRefinements> broker_search_refinements(
    const BrokerGrant& grant, const std::optional<std::string>& from,
    const std::optional<std::string>& to, const std::optional<std::string>& app,
    const std::optional<std::string>& window_title, const std::optional<std::string>& url,
    const std::optional<std::string>& url_regex,
    std::optional<search::SearchSpeakerRefinement> speaker, const BrokerClock& clock) {
  // The range is clamped first, so a range error is reported before any filter error. `scoped`
  // also carries the scope that a clamped request would have needed.
  auto scoped = scoped_date_range(grant.scope, from, to, clock);
  if (!scoped) return scoped.error();
  // The result holds an optional: no app adds nothing to the apps list, and a given app adds
  // exactly one entry.
  auto app_refinement = broker_app_refinement(app);
  if (!app_refinement) return app_refinement.error();
  // The second argument names the request field that an error message refers to.
  auto window_filter = broker_text_filter(window_title, "windowTitle");
  if (!window_filter) return window_filter.error();
  auto url_filter = broker_text_filter(url, "url");
  if (!url_filter) return url_filter.error();
  auto url_pattern = broker_url_regex_filter(url_regex);
  if (!url_pattern) return url_pattern.error();

  BrokerSearchRefinements built;
  built.refinements.date_range = std::move(scoped->date_range);
  if (*app_refinement) built.refinements.apps.push_back(std::move(**app_refinement));
  built.refinements.window_title = std::move(*window_filter);
  built.refinements.url = std::move(*url_filter);
  built.refinements.url_regex = std::move(*url_pattern);
  built.refinements.speaker = speaker;
  built.required_scope = scoped->required_scope;
  return built;
}

AppInfraError query_date_operator_conflict() {
  return AppInfraError::InvalidSearchRequest(std::string(kQueryDateOperatorMessage));
}

boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_search(
    BrokerOperationContext context, const AppInfra& infra, BrokerSearchRequest request) {
  // Operations run under the first grant only; run_for_identity always passes exactly one.
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  const BrokerGrant& grant = context.grants.front();
  // Checked before the cursor and the speaker, so such a query fails without any further reads.
  if (search::query_carries_date_operator(request.query)) co_return query_date_operator_conflict();
  const std::uint32_t page_size = broker_search_page_size(request.limit);

  std::optional<BrokerSearchCursor> cursor;
  if (request.cursor) {
    auto decoded = BrokerSearchCursor::decode(*request.cursor);
    if (!decoded) co_return decoded.error();
    cursor = *decoded;
  }

  // The speaker handle is verified before the screen filters are looked at, so a bad handle is
  // refused as such, and a blank screen filter beside a speaker is a conflict, not a blank filter.
  auto speaker = broker_speaker_refinement(context.app_config_dir, context.grants, request.speaker);
  if (!speaker) co_return speaker.error();
  if (const auto* refusal = refusal_of(*speaker)) co_return *refusal;
  // The refusal case has already returned, so the optional speaker refinement is read out of the
  // variant here.
  const auto speaker_filter = std::get<std::optional<search::SearchSpeakerRefinement>>(*speaker);
  if (speaker_filter && (request.app || request.window_title || request.url || request.url_regex ||
                         search::query_carries_screen_filter(request.query))) {
    co_return speaker_screen_filter_conflict();
  }

  auto built =
      broker_search_refinements(grant, request.from, request.to, request.app, request.window_title,
                                request.url, request.url_regex, speaker_filter, context.clock);
  if (!built) co_return built.error();

  search::SearchCaptureRequest engine_request;
  engine_request.query = request.query;
  engine_request.refinements = built->refinements;
  // With a cursor, the engine resumes at the cursor's snapshot and at its separate frame and audio
  // offsets. Without one, both offsets start at 0.
  if (cursor) engine_request.snapshot_document_id = cursor->snapshot_document_id;
  // Frames and audio each get up to page_size hits. With a page size of 20, up to 20 frames and 20
  // audio hits come back, and map_search_response, given page_size, forms the merged page.
  engine_request.frame_limit = page_size;
  engine_request.audio_limit = page_size;
  engine_request.frame_offset = cursor ? cursor->frame_offset : 0;
  engine_request.audio_offset = cursor ? cursor->audio_offset : 0;
  auto found = co_await infra.search_capture(std::move(engine_request));
  if (!found) co_return found.error();

  // The secret is loaded only after a successful search. It is used with grant.id when
  // map_search_response builds the page.
  auto secret = load_or_create_opaque_secret(context.app_config_dir);
  if (!secret) co_return secret.error();

  SpeakerTurnsBySegment turns;
  std::optional<BrokerSpeakerCoverage> coverage;
  if (speaker_filter) {
    // Speaker turns are read only for the audio hits on this page, while coverage below is counted
    // over the whole clamped date range.
    std::vector<std::int64_t> segment_ids;
    segment_ids.reserve(found->audio.size());
    for (const auto& hit : found->audio) segment_ids.push_back(hit.segment.id);
    auto matched =
        co_await speaker_matched_turns_for_segments(infra, *speaker_filter, std::move(segment_ids));
    if (!matched) co_return matched.error();
    turns = std::move(*matched);
    auto counted = co_await speaker_coverage(infra, *speaker_filter, built->refinements.date_range);
    if (!counted) co_return counted.error();
    coverage = *counted;
  }

  BrokerSearchResponse page =
      map_search_response(*found, page_size, cursor, grant.id, *secret, turns);
  page.speaker_coverage = coverage;
  // required_scope is set only when the requested range was clamped to the grant.
  if (built->required_scope) {
    page.scope_clamped = true;
    page.required_scope = std::string(required_scope_label(*built->required_scope));
  }
  co_return page;
}

}  // namespace zarvo
