// Who spoke in one recording: its diarized turns collapsed into a list of speakers, each named by
// a signed handle, and the transcript turns that point into that list. Show-text attaches them to
// an audio result.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/records/speaker_turn.h"

namespace zarvo {

struct BrokerRecordingSpeakers {
  std::vector<BrokerSpeaker> speakers;   // in order of their first turn
  std::vector<BrokerSpeakerTurn> turns;  // turns with a non-blank transcript, in turn order

  friend bool operator==(const BrokerRecordingSpeakers&, const BrokerRecordingSpeakers&) = default;
};

// Walks `turns` (ordered by start, end, id) and gives each its speaker: the linked person when
// the map holds them ("recognized" with the recognition confidence for an automatic link,
// "assigned" for a manual one), else the recognized person when there is no link ("recognized"),
// else the turn's voice ("unknown", with the turn's span). A speaker is listed once, at the index
// of its first turn; a later "assigned" sighting replaces the earlier one, and a voice's span
// grows to the latest turn end. Handles carry `grant_id`.
BrokerRecordingSpeakers broker_collapse_speakers(
    const std::vector<SpeakerTurnView>& turns,
    const std::unordered_map<std::int64_t, std::string>& person_names, std::string_view grant_id,
    std::span<const std::uint8_t> secret);

// The speakers and turns of one recording. A recording without turns gives empty lists and reads
// no person profiles.
boost::asio::awaitable<AppResult<BrokerRecordingSpeakers>> broker_speakers_for_audio(
    const AppInfra& infra, std::int64_t audio_segment_id, std::string grant_id,
    OpaqueSecret secret);

}  // namespace zarvo
