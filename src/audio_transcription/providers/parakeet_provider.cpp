// The Parakeet adapter's request checks and ONNX bundle layout.
#include "audio_transcription/providers/parakeet_provider.h"

#include <array>

#include "audio_transcription/providers/provider_inputs.h"
#include "text/utf8_validity.h"

namespace zarvo {

namespace {

using transcription::names_regular_file;

// The file names of one accepted model; `encoder_external_data` is set only when the encoder's
// weights live in a separate file beside it.
struct ParakeetModel {
  std::string_view model_id;
  std::string_view encoder;
  std::string_view joint_decoder;
  std::optional<std::string_view> encoder_external_data;
};

// The only models accepted, with their file names.
constexpr std::array<ParakeetModel, 2> kModels = {{
    {"parakeet-tdt-0.6b-v3-onnx", "encoder-model.onnx", "decoder_joint-model.onnx",
     "encoder-model.onnx.data"},
    {"parakeet-tdt-0.6b-v3-onnx-int8", "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx",
     std::nullopt},
}};

// Searches `kModels` in order for an exact, case-sensitive match and returns null for any other
// id.
const ParakeetModel* find_model(std::string_view model_id) {
  for (const auto& model : kModels) {
    if (model.model_id == model_id) return &model;
  }
  return nullptr;
}

// The path with trailing separators dropped, so that "bundle/" has the parent of "bundle".
std::filesystem::path without_trailing_separators(std::filesystem::path path) {
  // For example, "models/bundle//" becomes "models/bundle"; a lone "/" is kept because of the size
  // guard.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The file-name part of a layout path for a message, or `fallback` when it has none in UTF-8.
std::string file_name_or(const std::filesystem::path& path, std::string_view fallback) {
  // Only the last path component is shown; an empty name, or one that is not valid UTF-8, falls
  // back to the model's default file name.
  const std::string name = path.filename().native();
  if (name.empty() || text::find_utf8_fault(name)) return std::string(fallback);
  return name;
}

// The checks run in this order: engine and model id, "modelPath" option, audio file, then bundle
// files; the first failure is returned.
TranscriptionResult<TranscriptionOutput> check_request(const TranscriptionRequest& request) {
  auto model_id = ParakeetProvider::validate_request(request);
  if (!model_id) return model_id.error();
  auto model_path = transcription::model_path_option(request.options);
  if (!model_path) {
    return TranscriptionError::Unavailable(
        "Parakeet needs either a configured models directory or a modelPath request option");
  }
  const ParakeetModelSelection selection{std::move(*model_id), std::move(*model_path)};
  if (auto audio = transcription::check_audio_file(request.audio_path); !audio) {
    return audio.error();
  }
  // The model id was already checked by `validate_request`, so only the bundle's files can make
  // this call fail here.
  auto layout = ParakeetProvider::bundle_layout_for_model(selection.model_path, selection.model_id);
  if (!layout) return layout.error();
  return TranscriptionError::Unavailable("Parakeet ONNX runtime is not enabled in this build");
}

}  // namespace

// Each file is tested independently, so every missing file is listed, not only the first. The
// config, preprocessor and vocabulary use fixed names, while the encoder and decoder names come
// from their paths.
std::vector<std::string> ParakeetOnnxBundleLayout::missing_files() const {
  std::vector<std::string> missing;
  if (!names_regular_file(config)) missing.emplace_back("config.json");
  if (!names_regular_file(preprocessor)) missing.emplace_back("nemo128.onnx");
  if (!names_regular_file(encoder)) missing.push_back(file_name_or(encoder, "encoder-model.onnx"));
  if (!names_regular_file(joint_decoder)) {
    missing.push_back(file_name_or(joint_decoder, "decoder_joint-model.onnx"));
  }
  if (!names_regular_file(vocabulary)) missing.emplace_back("vocab.txt");
  // The external-data file is required only for models whose layout sets it.
  if (encoder_external_data && !names_regular_file(*encoder_external_data)) {
    missing.emplace_back("encoder-model.onnx.data");
  }
  return missing;
}

boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> ParakeetProvider::transcribe(
    TranscriptionRequest request) const {
  co_return check_request(request);
}

// The checks run in this order: provider id, presence of a model id, then membership in `kModels`.
TranscriptionResult<std::string> ParakeetProvider::validate_request(
    const TranscriptionRequest& request) {
  if (request.provider != kProviderId) {
    return TranscriptionError::InvalidRequest("Parakeet provider received request for " +
                                              request.provider);
  }
  if (!request.model_id) return TranscriptionError::InvalidRequest("Parakeet requires a model id");
  if (find_model(*request.model_id) == nullptr) {
    return TranscriptionError::InvalidRequest("unsupported Parakeet model id " + *request.model_id);
  }
  return *request.model_id;
}

TranscriptionResult<ParakeetOnnxBundleLayout> ParakeetProvider::bundle_layout_for_model(
    const std::filesystem::path& model_path, std::string_view model_id) {
  const ParakeetModel* model = find_model(model_id);
  if (model == nullptr) {
    return TranscriptionError::InvalidRequest("unsupported Parakeet model id " +
                                              std::string(model_id));
  }
  // A path that names a directory is the bundle itself. Any other path loses its trailing
  // separators and then its last component: "/m/p/encoder-model.onnx" gives "/m/p", and a
  // non-directory "/m/p/" gives "/m". A path without a relative part, such as "/", stays as it is.
  std::filesystem::path bundle = model_path;
  if (!transcription::names_directory(model_path)) {
    const auto trimmed = without_trailing_separators(model_path);
    bundle = trimmed.has_relative_path() ? trimmed.parent_path() : trimmed;
  }
  ParakeetOnnxBundleLayout layout{bundle / "config.json",  bundle / "nemo128.onnx",
                                  bundle / model->encoder, bundle / model->joint_decoder,
                                  bundle / "vocab.txt",    std::nullopt};
  if (model->encoder_external_data)
    layout.encoder_external_data = bundle / *model->encoder_external_data;
  // The missing names are joined with ", ", for example "missing files: config.json, vocab.txt".
  const auto missing = layout.missing_files();
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    return TranscriptionError::Unavailable("Parakeet ONNX bundle is incomplete; missing files: " +
                                           names);
  }
  return layout;
}

}  // namespace zarvo
