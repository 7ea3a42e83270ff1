// The recognition channel, result handler and bounded wait of on-device speech recognition.
#include "audio_transcription/providers/apple_speech_recognition.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "audio_transcription/providers/apple_speech_result.h"

namespace zarvo {

namespace transcription {

// Shared by the handler's thread and the waiting caller; the only state the two share.
struct AppleSpeechChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<AppleSpeechRecognitionEvent> events;
  bool sender_released = false;
  bool receiver_gone = false;
};

AppleSpeechEventSender::AppleSpeechEventSender(std::shared_ptr<AppleSpeechChannel> channel)
    : channel_(std::move(channel)) {}

AppleSpeechEventSender::~AppleSpeechEventSender() {
  {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_released = true;
  }
  channel_->changed.notify_all();
}

void AppleSpeechEventSender::send(AppleSpeechRecognitionEvent event) const {
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone) return;
    channel_->events.push_back(std::move(event));
  }
  channel_->changed.notify_all();
}

namespace {

// The receiving end: takes the first event, and marks the channel so that later sends are dropped.
class AppleSpeechEventReceiver {
 public:
  explicit AppleSpeechEventReceiver(std::shared_ptr<AppleSpeechChannel> channel)
      : channel_(std::move(channel)) {}
  AppleSpeechEventReceiver(const AppleSpeechEventReceiver&) = delete;
  AppleSpeechEventReceiver& operator=(const AppleSpeechEventReceiver&) = delete;
  ~AppleSpeechEventReceiver() {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    channel_->events.clear();
  }

  // The first event, or none when the time runs out or the sender is released without one.
  std::optional<AppleSpeechRecognitionEvent> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(channel_->mutex);
    channel_->changed.wait_for(
        lock, timeout, [&] { return !channel_->events.empty() || channel_->sender_released; });
    if (channel_->events.empty()) return std::nullopt;
    AppleSpeechRecognitionEvent event = std::move(channel_->events.front());
    channel_->events.pop_front();
    return event;
  }

 private:
  std::shared_ptr<AppleSpeechChannel> channel_;
};

}  // namespace

}  // namespace transcription

platform::SpeechResultHandler apple_speech_result_handler(
    std::shared_ptr<const transcription::AppleSpeechEventSender> sender,
    TranscriptionRequest request, std::string resolved_locale) {
  return
      [sender = std::move(sender), request = std::move(request),
       locale = std::move(resolved_locale)](std::optional<platform::SpeechRecognitionResult> result,
                                            std::optional<platform::SpeechRecognitionError> error) {
        if (result) {
          if (result->is_final) {
            sender->send(transcription_output_from_result(request, locale, *result));
          }
          return;
        }
        if (!error) return;
        if (is_no_speech_error(*error)) {
          TranscriptionOutput empty;
          empty.metadata = apple_speech_metadata(request, locale);
          empty.provider_version = std::string(kAppleSpeechProviderVersion);
          sender->send(std::move(empty));
          return;
        }
        sender->send(TranscriptionError::Failed(format_apple_speech_error(*error)));
      };
}

AppleSpeechRecognitionEvent recognize_with_apple_speech(platform::SpeechRecognizer& recognizer,
                                                        const std::string& utf8_path,
                                                        const TranscriptionRequest& request,
                                                        const std::string& resolved_locale,
                                                        std::chrono::milliseconds timeout) {
  auto channel = std::make_shared<transcription::AppleSpeechChannel>();
  transcription::AppleSpeechEventReceiver receiver(channel);
  auto task = recognizer.recognize_file(
      utf8_path, apple_speech_result_handler(
                     std::make_shared<const transcription::AppleSpeechEventSender>(channel),
                     request, resolved_locale));
  channel.reset();
  std::optional<AppleSpeechRecognitionEvent> event = receiver.receive_for(timeout);
  if (!event) {
    if (task) task->cancel();
    event = TranscriptionError::Failed("timed out waiting for Apple Speech recognition result");
  }
  // Released in order: the task (and with it the service's hold on the handler), then the
  // channel's receiving end when this frame ends.
  task.reset();
  return std::move(*event);
}

}  // namespace zarvo
