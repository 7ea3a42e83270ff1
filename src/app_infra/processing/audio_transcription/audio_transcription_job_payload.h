// AudioTranscriptionJobPayload: the frozen payload of a transcription job, written by the desktop
// app when it queued the job, naming the engine, its model, the language and engine settings.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo {

struct AudioTranscriptionJobPayload {
  std::string provider;
  std::optional<std::string> model_id;
  std::string language;
  nlohmann::json::object_t options;

  // Reads the payload: an object with "provider" and "language" (required strings), "modelId"
  // (string or null) and "options" (an object); unknown keys are skipped and a repeated one is
  // refused. An array of the values in that order, without at most the options, is read too.
  // Failures are AppInfraError::Json with the reader's text and position.
  static AppResult<AudioTranscriptionJobPayload> from_json(std::string_view text);
};

}  // namespace zarvo
