// Reading the frozen transcription job payload.
#include "app_infra/processing/audio_transcription/audio_transcription_job_payload.h"

#include <array>

#include "ocr/json_record.h"

namespace zarvo {

namespace {

namespace record = json_record;

// In declared order, which is also the order of the array form.
enum Field : std::size_t { kProvider, kModelId, kLanguage, kOptions };

constexpr std::array<record::RecordField, 4> kFields = {{
    {"provider", true, false},
    {"modelId", false, false},
    {"language", true, false},
    {"options", false, true},
}};

constexpr record::RecordShape kShape{"struct AudioTranscriptionJobPayload", kFields, 3};

// Stores one decoded value in the member its field index names; a value of the wrong kind is
// handed back as the json_record error.
record::Decoded<void> keep(AudioTranscriptionJobPayload& payload, std::size_t index,
                           nlohmann::json& value) {
  switch (index) {
    case kProvider:
    // Both required strings share this path; the conditional picks which member takes the text.
    case kLanguage: {
      auto text = record::text(value);
      if (!text) return text.error();
      (index == kProvider ? payload.provider : payload.language) = std::move(*text);
      return {};
    }
    case kModelId: {
      auto model_id = record::optional_text(value);
      if (!model_id) return model_id.error();
      payload.model_id = std::move(*model_id);
      return {};
    }
    // default stands for kOptions, the last field; its value must decode as a JSON object.
    default: {
      auto options = record::object_map(value);
      if (!options) return options.error();
      payload.options = std::move(*options);
      return {};
    }
  }
}

}  // namespace

AppResult<AudioTranscriptionJobPayload> AudioTranscriptionJobPayload::from_json(
    std::string_view text) {
  // Keys the input leaves out keep these defaults: model_id stays empty and options an empty
  // object.
  AudioTranscriptionJobPayload payload;
  auto read = record::read_record_text(text, kShape, [&](std::size_t index, nlohmann::json& value) {
    return keep(payload, index, value);
  });
  // The record error is turned into text here, so callers only see AppInfraError::Json.
  if (!read) return AppInfraError::Json(read.error().to_string());
  return payload;
}

}  // namespace zarvo
