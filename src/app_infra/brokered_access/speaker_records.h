// The broker's records about who spoke: the speakers request and answer, the speakers of one
// recording, their transcript turns and handles, and the coverage counts of a speaker-filtered
// answer. Plain values; the speakers operations fill them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {

// The payload of the speakers request.
struct BrokerSpeakersRequest {
  std::optional<std::string> name;  // name filter
  std::optional<std::uint32_t> limit;

  friend bool operator==(const BrokerSpeakersRequest&, const BrokerSpeakersRequest&) = default;
};

// A signed handle on one person or one voice cluster.
struct BrokerSpeakerHandle {
  std::string id;    // the speaker handle text
  std::string kind;  // "person" or "voice"
  // Voices of one recording only, both present or both absent: the first turn's start and the
  // latest turn end, in milliseconds from the start of the recording.
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;

  friend bool operator==(const BrokerSpeakerHandle&, const BrokerSpeakerHandle&) = default;
};

// One speaker of one recording.
struct BrokerSpeaker {
  std::optional<std::string> name;        // the person's display name
  std::string attribution;                // "assigned", "recognized" or "unknown"
  std::optional<std::string> confidence;  // as the capture index stores it
  BrokerSpeakerHandle handle;

  friend bool operator==(const BrokerSpeaker&, const BrokerSpeaker&) = default;
};

// One transcript turn.
struct BrokerSpeakerTurn {
  // Index into the speakers of the same answer; absent in speaker-filtered turns.
  std::optional<std::size_t> speaker;
  std::uint64_t start_ms = 0;  // from the start of the recording
  std::uint64_t end_ms = 0;
  std::string text;  // trimmed; never empty

  friend bool operator==(const BrokerSpeakerTurn&, const BrokerSpeakerTurn&) = default;
};

// One speaker's totals in the speakers answer.
struct BrokerSpeakerSummary {
  std::optional<std::string> name;  // absent for an unnamed voice
  BrokerSpeakerHandle handle;       // a voice handle here carries no span
  std::uint64_t speaking_ms = 0;
  std::uint32_t assigned_turns = 0;    // attributed by a manual link
  std::uint32_t recognized_turns = 0;  // by an automatic link or by recognition alone

  friend bool operator==(const BrokerSpeakerSummary&, const BrokerSpeakerSummary&) = default;
};

struct BrokerSpeakersResponse {
  std::vector<BrokerSpeakerSummary> speakers;  // most speaking time first
  std::uint32_t limit = 0;                     // the effective limit
  bool truncated = false;                      // more speakers exist than were returned

  friend bool operator==(const BrokerSpeakersResponse&, const BrokerSpeakersResponse&) = default;
};

// Attached to speaker-filtered answers: recordings in range that the filter could not speak for.
struct BrokerSpeakerCoverage {
  // With an unnamed voice and no turn of the filtered speaker.
  std::uint32_t recordings_with_unnamed_voices = 0;
  // Without any speaker turn.
  std::uint32_t recordings_without_speaker_data = 0;

  friend bool operator==(const BrokerSpeakerCoverage&, const BrokerSpeakerCoverage&) = default;
};

}  // namespace zarvo
