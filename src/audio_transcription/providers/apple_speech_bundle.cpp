// The app-bundle check behind on-device speech recognition.
#include "audio_transcription/providers/apple_speech_bundle.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/speech_recognizer.h"
#include "text/utf8_validity.h"

namespace zarvo {

namespace {

// The whole file as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text::find_utf8_fault(text)) return std::nullopt;
  return text;
}

}  // namespace

bool bundle_has_speech_usage_description(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return false;
  const std::filesystem::path macos = executable->parent_path();
  if (macos.filename() != "MacOS") return false;
  const std::filesystem::path contents = macos.parent_path();
  if (contents.filename() != "Contents") return false;
  if (contents.parent_path().extension() != ".app") return false;
  const auto plist = read_text(contents / "Info.plist");
  return plist &&
         plist->find("<key>NSSpeechRecognitionUsageDescription</key>") != std::string::npos;
}

bool main_bundle_has_speech_usage_description() {
  return bundle_has_speech_usage_description(platform::running_executable_path());
}

}  // namespace zarvo
