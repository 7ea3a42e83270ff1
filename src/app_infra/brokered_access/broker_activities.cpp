// Activities in a range: clamp the range to the grant, list what overlaps it, drop the sensitive
// ones, cap, then attach headline frames and coverage. The signing secret is loaded (or created)
// even when no activity remains, as every answer that may carry ids does.
#include "app_infra/brokered_access/broker_activities.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_infra/brokered_access/broker_recall.h"
#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/sensitivity_guardrail.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// The headline frame's context: its app, window and guarded address; none when the frame has no
// readable snapshot or the snapshot names none of the four.
std::optional<BrokerSearchResultContext> headline_context(const FrameMetadataSnapshot* snapshot) {
  // No readable snapshot means no context.
  if (snapshot == nullptr) return std::nullopt;
  std::optional<std::string> url;
  // The browser address passes through guard_url before it can reach the client. Without an
  // address in the snapshot, the url stays absent.
  if (snapshot->browser_url) url = guard_url(*snapshot->browser_url);
  return broker_search_result_context(snapshot->app_bundle_id, snapshot->app_name,
                                      snapshot->window_title, std::move(url));
}

// Either both ends are set or neither is.
struct Coverage {
  std::optional<std::string> from;
  std::optional<std::string> to;
};

// How far the derivation runs cover [start_ms, end_ms]: from the later of the oldest run window
// and the range start to the earlier of the covered end and the range end, when that is not
// empty.
asio::awaitable<AppResult<Coverage>> derivation_coverage(const UserContextStore& store,
                                                         std::int64_t start_ms,
                                                         std::int64_t end_ms) {
  // Each store query can fail and then fails the whole coverage. A query that succeeds may still
  // hold no value, which is checked below.
  auto oldest = co_await store.oldest_derivation_window_start_ms();
  if (!oldest) co_return std::move(oldest).error();
  auto covered = co_await store.covered_derivation_end_ms();
  if (!covered) co_return std::move(covered).error();
  Coverage coverage;
  if (!*oldest || !*covered) co_return coverage;
  // Example: oldest run window 1000, covered end 5000, range 2000 to 8000 gives from 2000, to
  // 5000. With a covered end of 1500 instead, from 2000 is greater than to 1500, so the coverage
  // is empty.
  const std::int64_t from = std::max(**oldest, start_ms);
  const std::int64_t to = std::min(**covered, end_ms);
  if (from > to) co_return coverage;
  coverage.from = format_user_context_ms(from);
  coverage.to = format_user_context_ms(to);
  co_return coverage;
}

}  // namespace

// With no clamped range, both bounds stay unset and the request fails with the same error as an
// unconvertible text.
AppResult<std::pair<std::int64_t, std::int64_t>> activities_range_unix_ms(
    const std::optional<search::SearchDateRangeRefinement>& clamped) {
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  if (clamped) {
    start_ms = recall_bound_to_unix_ms(clamped->start);
    end_ms = recall_bound_to_unix_ms(clamped->end);
  }
  if (!start_ms || !end_ms) {
    return AppInfraError::InvalidSearchRequest(std::string(kActivitiesRangeNotConvertibleMessage));
  }
  return std::pair{*start_ms, *end_ms};
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_activities(
    BrokerOperationContext context, const AppInfra& infra, BrokerActivitiesRequest request) {
  // Only the front grant is used. It sets the window and signs every opaque id in the answer.
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  const BrokerGrant& grant = context.grants.front();
  // Clamps the requested from and to to the grant's scope at the clock's current time; its errors
  // are returned unchanged.
  auto scoped = scoped_date_range(grant.scope, request.from, request.to, context.clock);
  if (!scoped) co_return scoped.error();
  const auto range = activities_range_unix_ms(scoped->date_range);
  if (!range) co_return range.error();
  const auto [start_ms, end_ms] = *range;

  const UserContextStore& store = infra.user_context_store();
  auto listed = co_await store.list_activities_in_range(start_ms, end_ms);
  if (!listed) co_return std::move(listed).error();
  std::vector<Activity> activities;
  // Sensitivity is judged on title and summary only. Kept activities are moved out of the store
  // result.
  for (Activity& activity : *listed) {
    if (!sensitivity::is_sensitive(activity.title, activity.summary)) {
      activities.push_back(std::move(activity));
    }
  }
  BrokerActivitiesResponse answer;
  // The cap counts only what passed the sensitivity filter. Example: 620 listed and 30 sensitive
  // leaves 590, so `truncated` is true and the first 500 are kept, in the order the store listed
  // them.
  answer.truncated = activities.size() > kActivitiesCap;
  if (answer.truncated) activities.resize(kActivitiesCap);

  std::vector<std::int64_t> activity_ids;
  for (const Activity& activity : activities) activity_ids.push_back(activity.id);
  // Maps activity id to headline frame id. Activities without a headline frame have no entry.
  auto headlines = co_await store.headline_frames_for_activities(std::move(activity_ids));
  if (!headlines) co_return std::move(headlines).error();
  std::vector<std::int64_t> frame_ids;
  for (const auto& [activity_id, frame_id] : *headlines) frame_ids.push_back(frame_id);
  // Several activities can share a headline frame. Sorting and removing duplicates asks for each
  // frame's metadata only once.
  std::sort(frame_ids.begin(), frame_ids.end());
  frame_ids.erase(std::unique(frame_ids.begin(), frame_ids.end()), frame_ids.end());
  auto snapshots = co_await infra.get_frame_metadata_snapshots(std::move(frame_ids));
  if (!snapshots) co_return std::move(snapshots).error();

  // Loaded even when the list is empty.
  auto secret = load_or_create_opaque_secret(context.app_config_dir);
  if (!secret) co_return secret.error();

  for (const Activity& activity : activities) {
    // The fields shared with recall answers come from recalled_activity and are moved into the
    // activity answer.
    BrokerRecalledActivity common = recalled_activity(activity);
    BrokerActivity out;
    out.title = std::move(common.title);
    out.summary = std::move(common.summary);
    out.category = std::move(common.category);
    out.focus = std::move(common.focus);
    out.started_at = std::move(common.started_at);
    out.ended_at = std::move(common.ended_at);
    // An activity without a headline frame gets neither an opaque id nor a context.
    if (const auto headline = headlines->find(activity.id); headline != headlines->end()) {
      const std::int64_t frame_id = headline->second;
      // The id carries the frame kind and frame id, tied to this grant's id and signed with the
      // secret.
      out.opaque_id = encode_signed_opaque_id("frame", frame_id, grant.id, *secret);
      const auto snapshot = snapshots->find(frame_id);
      // A frame with no snapshot in the map passes null, which gives no context.
      out.context = headline_context(snapshot == snapshots->end() ? nullptr : &snapshot->second);
    }
    answer.activities.push_back(std::move(out));
  }

  // Coverage is computed over the clamped range, not the range the client asked for.
  auto coverage = co_await derivation_coverage(store, start_ms, end_ms);
  if (!coverage) co_return std::move(coverage).error();
  answer.covered_from = std::move(coverage->from);
  answer.covered_to = std::move(coverage->to);
  co_return BrokeredCaptureResponse(std::move(answer));
}

}  // namespace zarvo
