// What a speaker-filtered answer attaches: the filtered speaker's transcript turns in each audio
// result, and the coverage counts that tell the client how many recordings of the range the filter
// could not speak for (unnamed voices, or no speaker data at all).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/search/search_request.h"
#include "sql/query.h"

namespace zarvo {

using SpeakerTurnsBySegment = std::unordered_map<std::int64_t, std::vector<BrokerSpeakerTurn>>;

// The speaker's turns in each of `segment_ids`, read with one statement, each list ordered by
// start: trimmed non-blank transcripts only, no speaker index, negative times as 0. No ids run no
// statement.
boost::asio::awaitable<AppResult<SpeakerTurnsBySegment>> speaker_matched_turns_for_segments(
    const AppInfra& infra, search::SearchSpeakerRefinement refinement,
    std::vector<std::int64_t> segment_ids);

// Over every recording that overlaps `range` (all recordings without one): those with an unnamed
// voice and no turn of the speaker, and those without any speaker turn.
boost::asio::awaitable<AppResult<BrokerSpeakerCoverage>> speaker_coverage(
    const AppInfra& infra, search::SearchSpeakerRefinement refinement,
    std::optional<search::SearchDateRangeRefinement> range);

// The one statement that speaker_coverage runs; its row holds the columns unnamed_voices and
// no_speaker_data.
sql::Query speaker_coverage_query(const search::SearchSpeakerRefinement& refinement,
                                  const std::optional<search::SearchDateRangeRefinement>& range);

}  // namespace zarvo
