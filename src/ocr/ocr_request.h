// OcrRequest: the input of one recognition, made from a job's frozen payload and the image to read.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zarvo {

// Provider options by key, each provider reading the keys it knows.
using OcrOptions = nlohmann::json::object_t;

struct OcrRequest {
  std::filesystem::path image_path;
  std::string provider;
  std::optional<std::string> model_id;
  // As the job froze it: not yet trimmed or mapped to an engine language.
  std::optional<std::string> language;
  OcrOptions options;
};

}  // namespace zarvo
