// On-device speech recognition as the transcription engine needs it: the app's authorization
// status, recognizers by locale, recognition of one audio file with a result callback, and the
// running executable's path, by which the app bundle around the program is found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::platform {

// Authorization status values of the speech service; other values may appear and are reported.
inline constexpr std::int64_t kSpeechNotDetermined = 0;
inline constexpr std::int64_t kSpeechDenied = 1;
inline constexpr std::int64_t kSpeechRestricted = 2;
inline constexpr std::int64_t kSpeechAuthorized = 3;

// One segment of the best transcription: its text, start and length in seconds, and confidence.
struct SpeechTranscriptionSegment {
  std::string substring;
  double timestamp = 0;
  double duration = 0;
  float confidence = 0;
};

// A recognition result, reduced to what is read of it: whether it is final, and the best
// transcription's formatted text and segments.
struct SpeechRecognitionResult {
  bool is_final = false;
  std::string formatted_string;
  std::vector<SpeechTranscriptionSegment> segments;
};

// An error reported by the speech service.
struct SpeechRecognitionError {
  std::int64_t code = 0;
  std::string domain;
  std::string localized_description;
};

// Called by the service, on a thread of its own, with a result, an error, or neither; possibly
// more than once. The service releases it when the recognition task ends.
using SpeechResultHandler = std::function<void(std::optional<SpeechRecognitionResult>,
                                               std::optional<SpeechRecognitionError>)>;

class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  // The identifier of the locale the recognizer actually uses.
  virtual std::string locale_identifier() const = 0;
  virtual bool is_available() const = 0;
  virtual bool supports_on_device_recognition() const = 0;
  // Starts recognising the audio file at `path` (UTF-8) on the device only, without partial
  // results. Releasing the task does not cancel it.
  virtual std::unique_ptr<SpeechRecognitionTask> recognize_file(const std::string& path,
                                                                SpeechResultHandler handler) = 0;
};

class SpeechService {
 public:
  virtual ~SpeechService() = default;

  virtual std::int64_t authorization_status() = 0;
  // A recognizer for the locale of that identifier, or none.
  virtual std::unique_ptr<SpeechRecognizer> recognizer_for_locale(
      const std::string& identifier) = 0;
  // A recognizer for the current locale, or none.
  virtual std::unique_ptr<SpeechRecognizer> recognizer_for_current_locale() = 0;
};

// The speech service of this machine. Here there is none: nothing stands in the way of asking,
// but no recognizer can be made for any locale, so recognition is always unavailable.
std::shared_ptr<SpeechService> system_speech_service();

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> running_executable_path();

}  // namespace zarvo::platform
