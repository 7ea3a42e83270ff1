// One on-device recognition of an audio file: the result handler that the speech service calls
// on its own thread, the channel that carries its one event to the waiting caller, and the
// bounded wait that cancels the task when no event comes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "audio_transcription/transcription_types.h"
#include "platform/speech_recognizer.h"

namespace zarvo {

// What the result handler sends to the waiting caller: an output or an error.
using AppleSpeechRecognitionEvent = TranscriptionResult<TranscriptionOutput>;

namespace transcription {
struct AppleSpeechChannel;

// The sending end of the channel; the channel counts as closed when the last copy of the handler
// that holds it is released. A send after the receiving end is gone is dropped.
class AppleSpeechEventSender {
 public:
  explicit AppleSpeechEventSender(std::shared_ptr<AppleSpeechChannel> channel);
  AppleSpeechEventSender(const AppleSpeechEventSender&) = delete;
  AppleSpeechEventSender& operator=(const AppleSpeechEventSender&) = delete;
  ~AppleSpeechEventSender();

  void send(AppleSpeechRecognitionEvent event) const;

 private:
  std::shared_ptr<AppleSpeechChannel> channel_;
};
}  // namespace transcription

// The result handler: a final result is converted and sent, a non-final one ignored; without a
// result, the no-speech error sends an empty output and any other error a failure; with neither,
// nothing is sent.
platform::SpeechResultHandler apple_speech_result_handler(
    std::shared_ptr<const transcription::AppleSpeechEventSender> sender,
    TranscriptionRequest request, std::string resolved_locale);

// Starts recognition of the file at `utf8_path` and waits at most `timeout` for the first event.
// When none comes in time, or the handler is released without sending one, the task is cancelled
// and the result is the time-out failure.
AppleSpeechRecognitionEvent recognize_with_apple_speech(platform::SpeechRecognizer& recognizer,
                                                        const std::string& utf8_path,
                                                        const TranscriptionRequest& request,
                                                        const std::string& resolved_locale,
                                                        std::chrono::milliseconds timeout);

}  // namespace zarvo
