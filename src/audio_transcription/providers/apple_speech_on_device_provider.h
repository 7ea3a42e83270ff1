// The on-device speech recognizer engine: the requested-language rules, the availability checks
// that come before any recognition, and the provider that transcribes one audio file. The wait for
// the recognizer's answer runs on a thread of its own, away from the async thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio_transcription/transcription_provider.h"
#include "platform/speech_recognizer.h"

namespace zarvo {

enum class AppleSpeechAvailabilityStatus {
  Available,
  UsageDescriptionMissing,
  PermissionNotRequested,
  PermissionDenied,
  PermissionRestricted,
  Unavailable,
  OnDeviceRecognitionUnsupported,
};

struct AppleSpeechAvailability {
  bool available = false;
  AppleSpeechAvailabilityStatus status = AppleSpeechAvailabilityStatus::Unavailable;
  std::string message;
};

// A recognizer and the identifier of the locale it actually uses.
struct AppleSpeechRecognizerHandle {
  std::unique_ptr<platform::SpeechRecognizer> recognizer;
  std::string locale_identifier;
};

// What the engine reaches of the machine: the speech service, the running executable (whose app
// bundle must declare speech usage), and how long a recognition may take to answer.
struct AppleSpeechEnvironment {
  std::shared_ptr<platform::SpeechService> speech;
  std::optional<std::filesystem::path> executable_path;
  std::chrono::milliseconds result_timeout = std::chrono::seconds(300);

  // This machine's speech service and executable, with the 300 s limit.
  static AppleSpeechEnvironment system();
};

// The trimmed language when it names one; none when it is empty or "auto" in any ASCII case,
// which both mean the current locale.
std::optional<std::string_view> specific_language(std::string_view requested);

TranscriptionResult<AppleSpeechRecognizerHandle> recognizer_for_language(
    platform::SpeechService& speech, std::string_view requested_language);

std::string on_device_unavailable_message(std::string_view requested_language,
                                          const std::string& resolved_locale);

// The checks in order; the first that fails decides. Available only when all pass.
AppleSpeechAvailability apple_speech_on_device_availability(
    const AppleSpeechEnvironment& environment, std::string_view requested_language);

class AppleSpeechOnDeviceProvider final : public TranscriptionProvider {
 public:
  static constexpr std::string_view kProviderId = "apple_speech_on_device";

  AppleSpeechOnDeviceProvider() : AppleSpeechOnDeviceProvider(AppleSpeechEnvironment::system()) {}
  explicit AppleSpeechOnDeviceProvider(AppleSpeechEnvironment environment)
      : environment_(std::move(environment)) {}

  std::string_view provider() const override { return kProviderId; }
  boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> transcribe(
      TranscriptionRequest request) const override;

 private:
  AppleSpeechEnvironment environment_;
};

}  // namespace zarvo
