// The Whisper adapter's request and model checks.
#include "audio_transcription/providers/local_whisper_provider.h"

#include "audio_transcription/providers/provider_inputs.h"

namespace zarvo {

namespace {

using transcription::check_audio_file;
using transcription::display_path;

// The checks in order; the first that fails decides.
TranscriptionResult<TranscriptionOutput> check_request(const TranscriptionRequest& request) {
  // The checks run in this order: provider id, model id, "modelPath" option, audio file, model
  // file.
  constexpr std::string_view kProviderId = LocalWhisperProvider::kProviderId;
  if (request.provider != kProviderId) {
    return TranscriptionError::InvalidRequest("local Whisper provider received request for " +
                                              request.provider);
  }
  if (!request.model_id) {
    return TranscriptionError::InvalidRequest("local Whisper requires a model id");
  }
  // A missing or non-string "modelPath" is reported as Unavailable, not InvalidRequest.
  auto model_path = transcription::model_path_option(request.options);
  if (!model_path) {
    return TranscriptionError::Unavailable(
        "local Whisper needs either a configured models directory or a modelPath request option");
  }
  const LocalWhisperModelSelection selection{*request.model_id, std::move(*model_path)};
  // The audio file is checked before the model file, so a request missing both reports the audio
  // file.
  if (auto audio = check_audio_file(request.audio_path); !audio) return audio.error();
  if (!transcription::names_regular_file(selection.model_path)) {
    return TranscriptionError::Unavailable("local Whisper model is not installed at " +
                                           display_path(selection.model_path));
  }
  // Reached only when every check passes, so this function never returns an output.
  return TranscriptionError::Unavailable("local Whisper runtime is not enabled in this build");
}

}  // namespace

// The coroutine never suspends; the checks run when it is first awaited.
boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> LocalWhisperProvider::transcribe(
    TranscriptionRequest request) const {
  co_return check_request(request);
}

}  // namespace zarvo
