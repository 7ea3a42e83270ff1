// The stand-in speech service of a machine without on-device speech recognition.
#include "platform/speech_recognizer.h"

#include <system_error>

namespace zarvo::platform {

namespace {

class NoSpeechService final : public SpeechService {
 public:
  // An authorization check passes, so callers are stopped by the missing recognizer rather than by
  // permission.
  std::int64_t authorization_status() override { return kSpeechAuthorized; }
  std::unique_ptr<SpeechRecognizer> recognizer_for_locale(const std::string&) override {
    return nullptr;
  }
  std::unique_ptr<SpeechRecognizer> recognizer_for_current_locale() override { return nullptr; }
};

}  // namespace

std::shared_ptr<SpeechService> system_speech_service() {
  // A new instance is made on each call, which costs little because the service holds no state.
  return std::make_shared<NoSpeechService>();
}

std::optional<std::filesystem::path> running_executable_path() {
#if defined(__linux__)
  std::error_code error;
  // On Linux /proc/self/exe links to the running executable. A failed read yields no path rather
  // than an error.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
#else
  return std::nullopt;
#endif
}

}  // namespace zarvo::platform
