// The JSON forms of the broker's speaker records, which the data views embed and the speakers
// command prints unchanged: keys in the records' order, absent optional members left out.
#pragma once

#include <nlohmann/json.hpp>

#include "app_infra/brokered_access/speaker_records.h"

namespace zarvo {

// {id, kind, startMs?, endMs?}
nlohmann::ordered_json speaker_handle_json(const BrokerSpeakerHandle& handle);
// {name?, attribution, confidence?, handle}
nlohmann::ordered_json speaker_json(const BrokerSpeaker& speaker);
// {speaker?, startMs, endMs, text}
nlohmann::ordered_json speaker_turn_json(const BrokerSpeakerTurn& turn);
// {recordingsWithUnnamedVoices, recordingsWithoutSpeakerData}
nlohmann::ordered_json speaker_coverage_json(const BrokerSpeakerCoverage& coverage);
// {name?, handle, speakingMs, assignedTurns, recognizedTurns}
nlohmann::ordered_json speaker_summary_json(const BrokerSpeakerSummary& summary);
// {speakers, limit, truncated}
nlohmann::ordered_json speakers_response_json(const BrokerSpeakersResponse& response);

}  // namespace zarvo
