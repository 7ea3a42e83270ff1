// The local Whisper engine's adapter. The Whisper runtime is not part of this build: the adapter
// checks the request and the model file as the engine would need them, then reports that the
// runtime is not enabled.
#pragma once

#include <filesystem>
#include <string>

#include "audio_transcription/transcription_provider.h"

namespace zarvo {

// The model a Whisper request chose: any model id, and the file named by "modelPath".
struct LocalWhisperModelSelection {
  std::string model_id;
  std::filesystem::path model_path;
};

class LocalWhisperProvider final : public TranscriptionProvider {
 public:
  static constexpr std::string_view kProviderId = "local_whisper";

  std::string_view provider() const override { return kProviderId; }
  // Always an error: the first failing check, or that the runtime is not enabled.
  boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> transcribe(
      TranscriptionRequest request) const override;
};

}  // namespace zarvo
