// Whether the running program is an app bundle that declares why it uses speech recognition; the
// speech service refuses a program that does not, so the check comes before any speech call.
#pragma once

#include <filesystem>
#include <optional>

namespace zarvo {

// True only for an executable at "<name>.app/Contents/MacOS/<program>" whose readable, UTF-8
// "Contents/Info.plist" contains "<key>NSSpeechRecognitionUsageDescription</key>" as text. The
// property list is not parsed, so a binary one never qualifies.
bool bundle_has_speech_usage_description(const std::optional<std::filesystem::path>& executable);

// The check for the running executable.
bool main_bundle_has_speech_usage_description();

}  // namespace zarvo
