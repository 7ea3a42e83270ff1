// The speaker records as JSON values. Numbers stay integers of their own width.
#include "cli/speaker_json.h"

#include <cstdint>
#include <vector>

namespace zarvo {

namespace {

using Json = nlohmann::ordered_json;

template <class Record, class Write>
Json json_array(const std::vector<Record>& records, Write write) {
  // Starting from Json::array() makes an empty record list print as [] rather than null.
  Json out = Json::array();
  // Each record is mapped through `write` in input order, so the array keeps the broker's order.
  for (const auto& record : records) out.push_back(write(record));
  return out;
}

}  // namespace

// startMs and endMs are each written only when set, so a handle with only a start time becomes
// {id, kind, startMs}.
Json speaker_handle_json(const BrokerSpeakerHandle& handle) {
  Json out = Json::object();
  out["id"] = handle.id;
  out["kind"] = handle.kind;
  if (handle.start_ms) out["startMs"] = *handle.start_ms;
  if (handle.end_ms) out["endMs"] = *handle.end_ms;
  return out;
}

Json speaker_json(const BrokerSpeaker& speaker) {
  Json out = Json::object();
  // An unset name or confidence leaves its key out entirely rather than writing null.
  if (speaker.name) out["name"] = *speaker.name;
  out["attribution"] = speaker.attribution;
  if (speaker.confidence) out["confidence"] = *speaker.confidence;
  // The nested handle goes through speaker_handle_json, so it has the same keys as a handle
  // written on its own.
  out["handle"] = speaker_handle_json(speaker.handle);
  return out;
}

Json speaker_turn_json(const BrokerSpeakerTurn& turn) {
  Json out = Json::object();
  // The cast makes the speaker an unsigned 64-bit JSON integer, whatever integer type the turn
  // stores it in.
  if (turn.speaker) out["speaker"] = static_cast<std::uint64_t>(*turn.speaker);
  out["startMs"] = turn.start_ms;
  out["endMs"] = turn.end_ms;
  out["text"] = turn.text;
  return out;
}

Json speaker_coverage_json(const BrokerSpeakerCoverage& coverage) {
  Json out = Json::object();
  out["recordingsWithUnnamedVoices"] = coverage.recordings_with_unnamed_voices;
  out["recordingsWithoutSpeakerData"] = coverage.recordings_without_speaker_data;
  return out;
}

Json speaker_summary_json(const BrokerSpeakerSummary& summary) {
  Json out = Json::object();
  if (summary.name) out["name"] = *summary.name;
  out["handle"] = speaker_handle_json(summary.handle);
  out["speakingMs"] = summary.speaking_ms;
  out["assignedTurns"] = summary.assigned_turns;
  out["recognizedTurns"] = summary.recognized_turns;
  return out;
}

// Each summary becomes an object through speaker_summary_json; limit and truncated are copied
// unchanged.
Json speakers_response_json(const BrokerSpeakersResponse& response) {
  Json out = Json::object();
  out["speakers"] = json_array(response.speakers, speaker_summary_json);
  out["limit"] = response.limit;
  out["truncated"] = response.truncated;
  return out;
}

}  // namespace zarvo
