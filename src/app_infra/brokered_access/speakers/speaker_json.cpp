// Writing the speaker records as JSON objects.
#include "app_infra/brokered_access/speakers/speaker_json.h"

namespace zarvo {

namespace {

// Writes `key` only when the optional holds a value. An absent value adds no key at all, so an
// absent member never shows up as JSON null.
template <class T>
void put_optional(nlohmann::ordered_json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace

// `id` and `kind` are always written, in that order. `startMs` and `endMs` follow only when set.
// ordered_json keeps insertion order, so the printed keys follow the order of these assignments.
nlohmann::ordered_json speaker_handle_json(const BrokerSpeakerHandle& handle) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = handle.id;
  object["kind"] = handle.kind;
  put_optional(object, "startMs", handle.start_ms);
  put_optional(object, "endMs", handle.end_ms);
  return object;
}

// Key order is name, attribution, confidence, handle. Name and confidence are dropped when absent,
// and the handle is nested as its own object through speaker_handle_json.
nlohmann::ordered_json speaker_json(const BrokerSpeaker& speaker) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  put_optional(object, "name", speaker.name);
  object["attribution"] = speaker.attribution;
  put_optional(object, "confidence", speaker.confidence);
  object["handle"] = speaker_handle_json(speaker.handle);
  return object;
}

// The times and text are always written. Only the speaker key is left out when the turn has none.
nlohmann::ordered_json speaker_turn_json(const BrokerSpeakerTurn& turn) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  put_optional(object, "speaker", turn.speaker);
  object["startMs"] = turn.start_ms;
  object["endMs"] = turn.end_ms;
  object["text"] = turn.text;
  return object;
}

// The counts are always written, and the handle is nested through speaker_handle_json. An unnamed
// voice simply has no `name` key.
nlohmann::ordered_json speaker_summary_json(const BrokerSpeakerSummary& summary) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  put_optional(object, "name", summary.name);
  object["handle"] = speaker_handle_json(summary.handle);
  object["speakingMs"] = summary.speaking_ms;
  object["assignedTurns"] = summary.assigned_turns;
  object["recognizedTurns"] = summary.recognized_turns;
  return object;
}

nlohmann::ordered_json speakers_response_json(const BrokerSpeakersResponse& response) {
  // The array is built first so that an empty speakers list still prints as `[]` rather than being
  // left out.
  nlohmann::ordered_json speakers = nlohmann::ordered_json::array();
  for (const auto& summary : response.speakers) speakers.push_back(speaker_summary_json(summary));
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["speakers"] = std::move(speakers);
  object["limit"] = response.limit;
  object["truncated"] = response.truncated;
  return object;
}

nlohmann::ordered_json speaker_coverage_json(const std::optional<BrokerSpeakerCoverage>& coverage) {
  // An absent coverage becomes JSON null, not an empty object; the caller decides whether to write
  // it.
  if (!coverage) return nullptr;
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["recordingsWithUnnamedVoices"] = coverage->recordings_with_unnamed_voices;
  object["recordingsWithoutSpeakerData"] = coverage->recordings_without_speaker_data;
  return object;
}

}  // namespace zarvo
