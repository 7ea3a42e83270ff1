// The processor registry every opened capture index is built with: text recognition,
// transcription and system-audio speech activity, each with its engines.
#pragma once

#include <filesystem>

#include "app_infra/processing/processor_registry.h"

namespace zarvo {

// Engines that need model files get the process's temporary directory.
ProcessorRegistry default_processing_registry();
// The same with the models directory given (tests).
ProcessorRegistry default_processing_registry(const std::filesystem::path& models_dir);

}  // namespace zarvo
