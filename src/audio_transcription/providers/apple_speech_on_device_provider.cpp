// Availability checks and the transcription steps of the on-device speech recognizer.
#include "audio_transcription/providers/apple_speech_on_device_provider.h"

#include <utility>

#include "audio_transcription/own_thread_call.h"
#include "audio_transcription/providers/apple_speech_bundle.h"
#include "audio_transcription/providers/apple_speech_recognition.h"
#include "audio_transcription/providers/provider_inputs.h"
#include "text/utf8_validity.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

// `lower` must already be lowercase. Only A–Z are folded, so "AUTO" and "Auto" match "auto", while
// other bytes compare as they are.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

AppleSpeechAvailability unavailable(AppleSpeechAvailabilityStatus status, std::string message) {
  return AppleSpeechAvailability{false, status, std::move(message)};
}

// The steps of one transcription, run on the recognition thread; the first failure ends it.
TranscriptionResult<TranscriptionOutput> transcribe_with_apple_speech(
    const AppleSpeechEnvironment& environment, const TranscriptionRequest& request) {
  // Rejects a request routed to this engine but addressed to another provider.
  if (request.provider != AppleSpeechOnDeviceProvider::kProviderId) {
    return TranscriptionError::InvalidRequest(
        "Apple Speech on-device provider received request for " + request.provider);
  }
  // The checks run again on the recognition thread at every call, so a permission change since an
  // earlier check still ends the call here.
  const auto availability = apple_speech_on_device_availability(environment, request.language);
  if (!availability.available) return TranscriptionError::Unavailable(availability.message);
  // The audio file is checked before any recognizer is created.
  if (auto audio = transcription::check_audio_file(request.audio_path); !audio) {
    return audio.error();
  }
  // A fresh recognizer: the one created inside the availability check above was dropped when that
  // check returned.
  auto handle = recognizer_for_language(*environment.speech, request.language);
  if (!handle) return handle.error();
  const std::string& path = request.audio_path.native();
  // The recognizer takes the path as UTF-8 text, so a path whose raw bytes are not valid UTF-8 is
  // refused here.
  if (text::find_utf8_fault(path)) {
    return TranscriptionError::InvalidRequest("audio path is not valid UTF-8 for Apple Speech: " +
                                              transcription::display_path(request.audio_path));
  }
  return recognize_with_apple_speech(*handle->recognizer, path, request, handle->locale_identifier,
                                     environment.result_timeout);
}

}  // namespace

AppleSpeechEnvironment AppleSpeechEnvironment::system() {
  return AppleSpeechEnvironment{platform::system_speech_service(),
                                platform::running_executable_path(), std::chrono::seconds(300)};
}

// Leading and trailing white space is trimmed before the "auto" test: "  Auto " gives none, "
// en-US " gives "en-US". The view points into `requested` and lives only as long as it does.
std::optional<std::string_view> specific_language(std::string_view requested) {
  const std::string_view trimmed = text::trim_white_space(requested);
  if (trimmed.empty() || equals_ascii_case_insensitive(trimmed, "auto")) return std::nullopt;
  return trimmed;
}

TranscriptionResult<AppleSpeechRecognizerHandle> recognizer_for_language(
    platform::SpeechService& speech, std::string_view requested_language) {
  AppleSpeechRecognizerHandle handle;
  if (const auto language = specific_language(requested_language)) {
    handle.recognizer = speech.recognizer_for_locale(std::string(*language));
    if (!handle.recognizer) {
      return TranscriptionError::Unavailable(
          "Apple Speech recognizer could not be created for locale `" + std::string(*language) +
          "`");
    }
  } else {
    handle.recognizer = speech.recognizer_for_current_locale();
    if (!handle.recognizer) {
      return TranscriptionError::Unavailable(
          "Apple Speech recognizer could not be created for the current locale");
    }
  }
  // The identifier is read back from the recognizer, since it can differ from the requested text.
  handle.locale_identifier = handle.recognizer->locale_identifier();
  return handle;
}

std::string on_device_unavailable_message(std::string_view requested_language,
                                          const std::string& resolved_locale) {
  if (const auto language = specific_language(requested_language)) {
    return "Apple Speech on-device recognition is unavailable for requested locale `" +
           std::string(*language) + "` (resolved locale `" + resolved_locale + "`)";
  }
  return "Apple Speech on-device recognition is unavailable for the current locale `" +
         resolved_locale + "`";
}

AppleSpeechAvailability apple_speech_on_device_availability(
    const AppleSpeechEnvironment& environment, std::string_view requested_language) {
  using Status = AppleSpeechAvailabilityStatus;
  // Runs first because the speech service refuses a program without the declaration. The
  // permission status is only asked after this check passes.
  if (!bundle_has_speech_usage_description(environment.executable_path)) {
    return unavailable(Status::UsageDescriptionMissing,
                       "Current macOS app bundle is missing NSSpeechRecognitionUsageDescription. "
                       "Quit Zarvo and launch a rebuilt .app bundle before requesting Apple "
                       "Speech permission.");
  }
  const std::int64_t authorization = environment.speech->authorization_status();
  // Any authorization value other than the four known constants lands in default, with the raw
  // number in the message.
  switch (authorization) {
    case platform::kSpeechNotDetermined:
      return unavailable(Status::PermissionNotRequested,
                         "Apple Speech recognition permission has not been requested yet");
    case platform::kSpeechDenied:
      return unavailable(Status::PermissionDenied, "Apple Speech recognition permission is denied");
    case platform::kSpeechRestricted:
      return unavailable(Status::PermissionRestricted,
                         "Apple Speech recognition permission is restricted");
    case platform::kSpeechAuthorized:
      break;
    default:
      return unavailable(Status::Unavailable,
                         "Apple Speech recognition returned unknown authorization status " +
                             std::to_string(authorization));
  }
  auto handle = recognizer_for_language(*environment.speech, requested_language);
  // A failure to create a recognizer reuses that error's display text as the message.
  if (!handle) return unavailable(Status::Unavailable, handle.error().display_text());
  const std::string& resolved = handle->locale_identifier;
  if (!handle->recognizer->is_available()) {
    if (const auto language = specific_language(requested_language)) {
      return unavailable(
          Status::Unavailable,
          "Apple Speech recognizer is not currently available for requested locale `" +
              std::string(*language) + "` (resolved locale `" + resolved + "`)");
    }
    return unavailable(
        Status::Unavailable,
        "Apple Speech recognizer is not currently available for the current locale `" + resolved +
            "`");
  }
  // Reached only with a recognizer that is available, so this message concerns on-device support
  // alone.
  if (!handle->recognizer->supports_on_device_recognition()) {
    return unavailable(Status::OnDeviceRecognitionUnsupported,
                       on_device_unavailable_message(requested_language, resolved));
  }
  return AppleSpeechAvailability{
      true, Status::Available,
      "Apple Speech on-device recognition is available for locale " + resolved};
}

boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>>
AppleSpeechOnDeviceProvider::transcribe(TranscriptionRequest request) const {
  // Named locals: the work and its failure value are moved into the call, never built inside
  // the co_await expression.
  auto work = [environment = environment_, request = std::move(request)] {
    return transcribe_with_apple_speech(environment, request);
  };
  // Exceptions from the work, or a failure to start its thread, become a Failed error with the
  // exception text.
  auto on_failure = [](std::string message) -> TranscriptionResult<TranscriptionOutput> {
    return TranscriptionError::Failed(std::move(message));
  };
  co_return co_await transcription::call_on_own_thread<TranscriptionResult<TranscriptionOutput>>(
      std::move(work), std::move(on_failure));
}

}  // namespace zarvo
