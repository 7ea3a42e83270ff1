// Checks of request inputs that several engines share: the audio file, file-system tests that
// follow symbolic links, paths shown in messages, and the "modelPath" request option.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "audio_transcription/transcription_error.h"

namespace zarvo::transcription {

// Whether the path names an existing regular file, or directory, after symbolic links.
bool names_regular_file(const std::filesystem::path& path);
bool names_directory(const std::filesystem::path& path);

// The path as text for a message, with invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// InvalidRequest "audio file does not exist: {path}" unless the path names a regular file.
TranscriptionResult<void> check_audio_file(const std::filesystem::path& path);

// The "modelPath" option when its value is a JSON string, unchanged; otherwise none.
std::optional<std::filesystem::path> model_path_option(const nlohmann::json::object_t& options);

}  // namespace zarvo::transcription
