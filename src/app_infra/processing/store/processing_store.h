// Queries that read capture records for the broker and the content processors: frames, their
// metadata snapshots, processing results, person profiles and speaker turns. None of them writes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/db/store_pools.h"
#include "app_infra/records/audio_segment.h"
#include "app_infra/records/frame.h"
#include "app_infra/records/person_profile.h"
#include "app_infra/records/processing_result.h"
#include "app_infra/records/processing_subject.h"
#include "app_infra/records/speaker_turn.h"
#include "capture_metadata/frame_metadata_snapshot.h"

namespace zarvo {

class ProcessingStore {
 public:
  explicit ProcessingStore(StorePools pools) : pools_(std::move(pools)) {}

  boost::asio::awaitable<AppResult<std::optional<Frame>>> get_frame(std::int64_t id) const;
  boost::asio::awaitable<AppResult<std::optional<AudioSegment>>> get_audio_segment(
      std::int64_t id) const;
  // Snapshots by frame id. Frames without a snapshot row, or whose snapshot cannot be read, are
  // left out; an empty id list runs no statement.
  boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, FrameMetadataSnapshot>>>
  get_frame_metadata_snapshots(std::vector<std::int64_t> frame_ids) const;
  // Newest first, over all processors.
  boost::asio::awaitable<AppResult<std::vector<ProcessingResult>>>
  list_processing_results_for_subject(ProcessingSubject subject) const;
  boost::asio::awaitable<AppResult<std::vector<PersonProfile>>> list_person_profiles() const;
  boost::asio::awaitable<AppResult<std::vector<SpeakerTurnView>>>
  list_speaker_turns_for_audio_segment(std::int64_t audio_segment_id) const;

  const StorePools& pools() const { return pools_; }

 private:
  StorePools pools_;
};

}  // namespace zarvo
