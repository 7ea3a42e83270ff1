// Collapsing a recording's turns into its speakers.
#include "app_infra/brokered_access/speakers/recording_speakers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

// Whose turn it is: a person (by person id) or an unnamed voice (by cluster id).
struct SpeakerKey {
  // True keys a person id and false a voice cluster id, so a person and a cluster that share the
  // number 7 stay two speakers; the defaulted ordering lets the key index the map in
  // broker_collapse_speakers.
  bool person = false;
  std::int64_t id = 0;

  auto operator<=>(const SpeakerKey&) const = default;
};

// The speaker one turn resolves to, paired with the key that tells whether an earlier turn already
// listed it.
struct TurnSpeaker {
  SpeakerKey key;
  BrokerSpeaker speaker;
};

TurnSpeaker speaker_of(const SpeakerTurnView& turn,
                       const std::unordered_map<std::int64_t, std::string>& person_names,
                       std::string_view grant_id, std::span<const std::uint8_t> secret) {
  // Person speakers carry a handle without span, keyed by the person id whatever cluster the turn
  // came from.
  const auto named = [&](std::int64_t person_id, const std::string& name, std::string attribution,
                         std::optional<std::string> confidence) {
    return TurnSpeaker{{true, person_id},
                       BrokerSpeaker{name, std::move(attribution), std::move(confidence),
                                     person_handle(person_id, grant_id, secret)}};
  };
  // A linked person takes precedence; the recognized person is only consulted when the turn has no
  // link at all.
  if (turn.person_id) {
    // A link to a person without a profile makes the turn an unnamed voice, even when the
    // recognized person has one.
    if (const auto found = person_names.find(*turn.person_id); found != person_names.end()) {
      if (turn.person_link_auto) {
        // An automatic link keeps the recognition confidence; a manual link is "assigned" and
        // drops it.
        return named(found->first, found->second, "recognized", turn.recognition_confidence);
      }
      return named(found->first, found->second, "assigned", std::nullopt);
    }
  } else if (turn.recognition_person_id) {
    if (const auto found = person_names.find(*turn.recognition_person_id);
        found != person_names.end()) {
      return named(found->first, found->second, "recognized", turn.recognition_confidence);
    }
  }
  // The span covers this turn only; broker_collapse_speakers widens its end as later turns of the
  // same voice arrive.
  const SpeakerSpan span{static_cast<std::uint64_t>(turn.start_ms),
                         static_cast<std::uint64_t>(turn.end_ms)};
  return TurnSpeaker{{false, turn.cluster_id},
                     BrokerSpeaker{std::nullopt, "unknown", std::nullopt,
                                   voice_handle(turn.cluster_id, span, grant_id, secret)}};
}

}  // namespace

BrokerRecordingSpeakers broker_collapse_speakers(
    const std::vector<SpeakerTurnView>& turns,
    const std::unordered_map<std::int64_t, std::string>& person_names, std::string_view grant_id,
    std::span<const std::uint8_t> secret) {
  BrokerRecordingSpeakers out;
  std::map<SpeakerKey, std::size_t> index_of;
  for (const auto& turn : turns) {
    TurnSpeaker current = speaker_of(turn, person_names, grant_id, secret);
    // On a first sighting the index is the current list size, so speakers stay in first-turn order
    // and later turns reuse that slot.
    const auto [slot, inserted] = index_of.try_emplace(current.key, out.speakers.size());
    const std::size_t index = slot->second;
    if (inserted) {
      out.speakers.push_back(std::move(current.speaker));
    } else if (current.speaker.attribution == "assigned") {
      out.speakers[index] = std::move(current.speaker);
    }
    BrokerSpeakerHandle& handle = out.speakers[index].handle;
    // Only voice handles carry end_ms; start stays at the first turn since turns come ordered by
    // start. Example: a voice at 0–1000 then 5000–7000 ends up spanning 0–7000.
    if (handle.end_ms) {
      handle.end_ms = std::max(*handle.end_ms, static_cast<std::uint64_t>(turn.end_ms));
    }
    // A turn without transcript still counts toward its speaker and span but adds no transcript
    // turn.
    if (!turn.transcript_text) continue;
    std::string text = text::trim_white_space_lossy(*turn.transcript_text);
    if (text.empty()) continue;
    out.turns.push_back(BrokerSpeakerTurn{index, static_cast<std::uint64_t>(turn.start_ms),
                                          static_cast<std::uint64_t>(turn.end_ms),
                                          std::move(text)});
  }
  return out;
}

boost::asio::awaitable<AppResult<BrokerRecordingSpeakers>> broker_speakers_for_audio(
    const AppInfra& infra, std::int64_t audio_segment_id, std::string grant_id,
    OpaqueSecret secret) {
  auto turns =
      co_await infra.processing_store().list_speaker_turns_for_audio_segment(audio_segment_id);
  if (!turns) co_return turns.error();
  // No turns means no speakers, so the profile read is skipped.
  if (turns->empty()) co_return BrokerRecordingSpeakers{};
  auto profiles = co_await infra.processing_store().list_person_profiles();
  if (!profiles) co_return profiles.error();
  std::unordered_map<std::int64_t, std::string> person_names;
  // The names are moved out because the profiles are not used again; emplace keeps the first name
  // if an id repeats.
  for (auto& profile : *profiles) {
    person_names.emplace(profile.id, std::move(profile.display_name));
  }
  co_return broker_collapse_speakers(*turns, person_names, grant_id, secret);
}

}  // namespace zarvo
