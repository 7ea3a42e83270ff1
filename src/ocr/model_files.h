// File-system checks shared by the model-based engine adapters: where a request's model lives, and
// the existence tests they make on it. None of them throws or changes anything on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ocr/ocr_error.h"
#include "ocr/ocr_request.h"

namespace zarvo::model_files {

// One engine's refusals of a request, each its own literal.
struct SelectionMessages {
  std::string_view other_provider;     // followed by the request's provider
  std::string_view unsupported_model;  // followed by the model id
  std::string_view no_location;
};

struct ModelSelection {
  std::string model_id;
  std::filesystem::path location;
};

// The checks every model-based engine makes first, in order: the request names `provider`
// exactly; its model id (or `default_model_id` when it has none) is the engine's one model; the
// model lies at the `modelPath` option when that is a JSON string (used as written), otherwise,
// with a models directory, at <models dir>/<provider>/<model id>.
OcrResult<ModelSelection> select_model(const OcrRequest& request,
                                       const std::optional<std::filesystem::path>& models_dir,
                                       std::string_view provider, std::string_view default_model_id,
                                       const SelectionMessages& messages);

// Symbolic links are followed; a path that cannot be examined is neither.
bool is_directory(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);

// `path` itself when it is an existing directory, else its parent, else `path` when it has no
// parent. A trailing separator does not count as a level.
std::filesystem::path directory_or_parent(const std::filesystem::path& path);

}  // namespace zarvo::model_files
