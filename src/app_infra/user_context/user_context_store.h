// The read-only store over the desktop app's user-context tables (activities, conclusions, their
// evidence and the derivation-run log), held by AppInfra as a pool pair. It never writes: every
// query runs on the read pool, which is query-only. Queries run one after another; the evidence
// queries of a listing follow the listing, in order, and one failing fails the whole listing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/db/store_pools.h"
#include "capture_types/user_context_records.h"

namespace zarvo {

class UserContextStore {
 public:
  explicit UserContextStore(StorePools pools) : pools_(std::move(pools)) {}

  // Visible conclusions (and faded ones when asked), by confidence, then last update, then id,
  // all descending, each with its evidence.
  boost::asio::awaitable<AppResult<std::vector<Conclusion>>> list_conclusions(
      bool include_faded) const;

  // Fills each conclusion's evidence, in list order: its activities by start (an activity that
  // no longer exists first), then by evidence id.
  boost::asio::awaitable<AppResult<std::vector<Conclusion>>> hydrate_conclusions(
      std::vector<Conclusion> conclusions) const;

  // Headline evidence first, then by capture time (NULL first), then by evidence id.
  boost::asio::awaitable<AppResult<std::vector<ActivityEvidenceRef>>> list_activity_evidence(
      std::int64_t activity_id) const;

  // The newest activities by start, then id, each with its evidence.
  boost::asio::awaitable<AppResult<std::vector<Activity>>> list_recent_activities(
      std::int64_t limit, std::int64_t offset) const;

  // The newest activities whose title or summary holds one of the tokens (as a LIKE substring)
  // and that overlap the bounds: started before `until_ms`, not ended before `since_ms`. Each
  // comes with its evidence. Needs at least one token or one bound: without any, the statement
  // ends in a bare WHERE and fails.
  boost::asio::awaitable<AppResult<std::vector<Activity>>> search_recent_activities(
      std::vector<std::string> tokens, std::optional<std::int64_t> since_ms,
      std::optional<std::int64_t> until_ms, std::int64_t limit) const;

  // The activities that overlap the half-open range [start_ms, end_ms), oldest first, ties by
  // id, without evidence.
  boost::asio::awaitable<AppResult<std::vector<Activity>>> list_activities_in_range(
      std::int64_t start_ms, std::int64_t end_ms) const;

  // Activity id to the frame id of its headline frame: among its frame evidence whose frame still
  // exists, a headline row first, then the earliest capture (NULL first), then the lowest
  // evidence id. Activities without such evidence have no entry; no ids, no query.
  boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::int64_t>>>
  headline_frames_for_activities(std::vector<std::int64_t> activity_ids) const;

  // The earliest window start of the activity and backfill derivation runs, failed ones
  // included; absent when there is none.
  boost::asio::awaitable<AppResult<std::optional<std::int64_t>>> oldest_derivation_window_start_ms()
      const;

  // The latest window end of the derivation runs of every kind that did not fail; absent when
  // there is none.
  boost::asio::awaitable<AppResult<std::optional<std::int64_t>>> covered_derivation_end_ms() const;

  const StorePools& pools() const { return pools_; }

 private:
  boost::asio::awaitable<AppResult<std::vector<Activity>>> activities_with_evidence(
      sql::Query query) const;

  StorePools pools_;
};

}  // namespace zarvo
