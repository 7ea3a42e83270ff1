// The Parakeet engine's adapter for a model in ONNX form. The ONNX runtime is not part of this
// build: the adapter checks the request and the model bundle's files as the engine would need
// them, then reports that the runtime is not enabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_transcription/transcription_provider.h"

namespace zarvo {

// The model a Parakeet request chose: a supported model id and the path named by "modelPath".
struct ParakeetModelSelection {
  std::string model_id;
  std::filesystem::path model_path;
};

// The files of a Parakeet ONNX bundle, each inside the bundle directory.
struct ParakeetOnnxBundleLayout {
  std::filesystem::path config;
  std::filesystem::path preprocessor;
  std::filesystem::path encoder;
  std::filesystem::path joint_decoder;
  std::filesystem::path vocabulary;
  std::optional<std::filesystem::path> encoder_external_data;

  // The names of the files that are not regular files, in layout order.
  std::vector<std::string> missing_files() const;
};

class ParakeetProvider final : public TranscriptionProvider {
 public:
  static constexpr std::string_view kProviderId = "parakeet";

  std::string_view provider() const override { return kProviderId; }
  // Always an error: the first failing check, or that the runtime is not enabled.
  boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> transcribe(
      TranscriptionRequest request) const override;

  // The request's model id when the request is for this engine and names a supported model.
  static TranscriptionResult<std::string> validate_request(const TranscriptionRequest& request);
  // The bundle around `model_path` (the directory it names, else its parent) laid out for the
  // model; an incomplete bundle is Unavailable, naming the missing files.
  static TranscriptionResult<ParakeetOnnxBundleLayout> bundle_layout_for_model(
      const std::filesystem::path& model_path, std::string_view model_id);
};

}  // namespace zarvo
