// File-system checks of the model-based engine adapters.
#include "ocr/model_files.h"

#include <system_error>

namespace zarvo::model_files {

// The first failing check returns. A modelPath option that is not a string is ignored, so the
// models directory is used instead; the location built from it is not checked for existence.
OcrResult<ModelSelection> select_model(const OcrRequest& request,
                                       const std::optional<std::filesystem::path>& models_dir,
                                       std::string_view provider, std::string_view default_model_id,
                                       const SelectionMessages& messages) {
  if (request.provider != provider) {
    return OcrError::Provider(std::string(messages.other_provider) + request.provider);
  }
  std::string model_id = request.model_id.value_or(std::string(default_model_id));
  if (model_id != default_model_id) {
    return OcrError::Provider(std::string(messages.unsupported_model) + model_id);
  }
  if (const auto option = request.options.find("modelPath");
      option != request.options.end() && option->second.is_string()) {
    return ModelSelection{std::move(model_id), option->second.get<std::string>()};
  }
  if (!models_dir) return OcrError::Provider(std::string(messages.no_location));
  std::filesystem::path location = *models_dir / provider / model_id;
  return ModelSelection{std::move(model_id), std::move(location)};
}

// The error_code overload keeps this from throwing; any failure to examine the path reads as
// false.
bool is_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Examples: "a/b/" that is not a directory trims to "a/b" and gives "a"; "x" has no parent and
// comes back as "x"; "/" comes back as itself.
std::filesystem::path directory_or_parent(const std::filesystem::path& path) {
  if (model_files::is_directory(path)) return path;
  std::filesystem::path trimmed = path;
  if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  if (!trimmed.has_relative_path() || !trimmed.has_parent_path()) return path;
  return trimmed.parent_path();
}

}  // namespace zarvo::model_files
