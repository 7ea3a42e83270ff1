// Shared input checks of the transcription engines.
#include "audio_transcription/providers/provider_inputs.h"

#include <system_error>

#include "text/utf8_decode.h"

namespace zarvo::transcription {

// The error_code overload reports failures such as a missing path or denied access as false
// instead of throwing.
bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Like `names_regular_file`, any failure of the test gives false.
bool names_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The native path string is converted without failing; bytes that are not valid UTF-8 are
// replaced.
std::string display_path(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

TranscriptionResult<void> check_audio_file(const std::filesystem::path& path) {
  // An empty result means success; a directory or a dangling link fails the check.
  if (names_regular_file(path)) return {};
  return TranscriptionError::InvalidRequest("audio file does not exist: " + display_path(path));
}

// The key is matched exactly, and a non-string value such as a number gives none. An empty string
// still yields an empty path, not none.
std::optional<std::filesystem::path> model_path_option(const nlohmann::json::object_t& options) {
  const auto found = options.find("modelPath");
  if (found == options.end() || !found->second.is_string()) return std::nullopt;
  return std::filesystem::path(found->second.get<std::string>());
}

}  // namespace zarvo::transcription
