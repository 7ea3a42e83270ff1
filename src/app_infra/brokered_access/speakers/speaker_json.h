// The JSON forms of the speaker records, as the front ends print them: keys in declared order,
// optional members left out when absent (never null), numbers as JSON integers. The speakers
// answer is printed unchanged as the data of the speakers command and tool.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "app_infra/brokered_access/speaker_records.h"

namespace zarvo {

nlohmann::ordered_json speaker_handle_json(const BrokerSpeakerHandle& handle);
nlohmann::ordered_json speaker_json(const BrokerSpeaker& speaker);
nlohmann::ordered_json speaker_turn_json(const BrokerSpeakerTurn& turn);
nlohmann::ordered_json speaker_summary_json(const BrokerSpeakerSummary& summary);
nlohmann::ordered_json speakers_response_json(const BrokerSpeakersResponse& response);
// The object when present, null when absent; the records that embed a coverage decide whether an
// absent one is written at all.
nlohmann::ordered_json speaker_coverage_json(const std::optional<BrokerSpeakerCoverage>& coverage);

}  // namespace zarvo
