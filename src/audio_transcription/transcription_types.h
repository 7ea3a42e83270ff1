// The vocabulary every transcription engine shares: the request it is handed, and the output with
// its timed segments and words, the metadata of how it was made, and its stored JSON form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio_transcription/transcription_error.h"

namespace zarvo {

struct TranscriptionRequest {
  // A file-system path; it need not be valid UTF-8.
  std::filesystem::path audio_path;
  std::string provider;
  // Empty, or "auto" in any ASCII letter case, means the current locale.
  std::string language;
  std::optional<std::string> model_id;
  // Engine settings, kept in key order.
  nlohmann::json::object_t options;
};

// One timed piece of text; times are milliseconds from the start of the audio.
struct TranscriptionSegment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::string text;
  // Within 0 to 1 when an engine sets it.
  std::optional<float> confidence;

  bool operator==(const TranscriptionSegment&) const = default;
};

// A word carries exactly a segment's fields and has the same JSON form.
using TranscriptionWord = TranscriptionSegment;

struct TranscriptionMetadata {
  std::string provider;
  std::optional<std::string> model_id;
  std::string language;
  std::vector<TranscriptionSegment> segments;
  std::vector<TranscriptionWord> words;
  // Kept, and written, in ascending key order.
  nlohmann::json::object_t provenance;

  // The request's provider, model id and language, with nothing else; the options are not copied.
  static TranscriptionMetadata from_request(const TranscriptionRequest& request);
};

// The payload writer's failure, kept apart from engine errors: it carries only the writer's text.
struct TranscriptionPayloadError {
  std::string message;
};

struct TranscriptionOutput {
  std::string text;
  TranscriptionMetadata metadata;
  std::optional<std::string> provider_version;

  [[nodiscard]] TranscriptionOutput with_provider_version(std::string version) &&;

  // The stored payload: one compact JSON object with "provider", "modelId" (null when absent),
  // "language", "segments", "words" and, only when there is any, "provenance", in that order.
  // The transcript text and the provider version are not part of it. A text that is not valid
  // UTF-8 cannot be written and yields the writer's message.
  boost::system::result<std::string, TranscriptionPayloadError> structured_payload_json() const;
};

}  // namespace zarvo
