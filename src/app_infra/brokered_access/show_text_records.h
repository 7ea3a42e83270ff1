// The answers of the requests that take one opaque result id: the full text behind a result, and
// the confirmation that the desktop app was asked to reveal it.
#pragma once

#include <string>
#include <vector>

#include "app_infra/brokered_access/speaker_records.h"

namespace zarvo {

struct BrokerShowTextResponse {
  std::string id;                        // the opaque result id exactly as the request gave it
  std::string kind;                      // "frame", "audio_system" or "audio_microphone"
  std::string text;                      // exactly as stored; never blank
  std::vector<BrokerSpeaker> speakers;   // empty for frames
  std::vector<BrokerSpeakerTurn> turns;  // empty for frames

  friend bool operator==(const BrokerShowTextResponse&, const BrokerShowTextResponse&) = default;
};

// The result was handed to the desktop app. A failure to open is an error, never an answer.
struct BrokerOpenInZarvoResponse {
  std::string opaque_id;  // the request's id, unchanged
  bool opened = true;

  friend bool operator==(const BrokerOpenInZarvoResponse&,
                         const BrokerOpenInZarvoResponse&) = default;
};

// The answer shape of the captured-URL request, which is always refused, so never built.
struct BrokerOpenCapturedUrlResponse {
  std::string opaque_id;
  bool opened = true;

  friend bool operator==(const BrokerOpenCapturedUrlResponse&,
                         const BrokerOpenCapturedUrlResponse&) = default;
};

}  // namespace zarvo
