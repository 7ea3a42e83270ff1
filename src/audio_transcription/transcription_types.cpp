// The transcription metadata and output, and the compact JSON of the stored payload. The payload
// is written by hand so that key order and number forms are exactly those of stored rows.
#include "audio_transcription/transcription_types.h"

#include <utility>

#include "audio_transcription/json_number_text.h"

namespace zarvo {

namespace {

using Json = nlohmann::json;

// Appends a JSON string; nlohmann's escaping throws on text that is not UTF-8.
void append_string(std::string& out, const std::string& text) {
  // The dump is compact (indent -1) with non-ASCII text kept as raw UTF-8. The strict handler
  // throws on invalid UTF-8; `structured_payload_json` catches that exception.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Writes a value recursively without spaces. Object members come out in the order `items()` yields
// them, which for the default nlohmann::json is sorted by key.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_float:
      // Floats go through `json_f64_text` instead of `dump`, so their text matches the stored
      // number form.
      out += transcription::json_f64_text(value.get<double>());
      return;
    default:
      // Null, booleans and integers have one JSON form.
      out += value.dump();
      return;
  }
}

// Each segment is written with the keys startMs, endMs, text and then confidence, for example
// {"startMs":1500,"endMs":1750,"text":"hi"}. The confidence key is left out when it has no value.
void append_segments(std::string& out, const std::vector<TranscriptionSegment>& segments) {
  out += '[';
  bool first = true;
  for (const auto& segment : segments) {
    if (!first) out += ',';
    first = false;
    out += "{\"startMs\":" + std::to_string(segment.start_ms);
    out += ",\"endMs\":" + std::to_string(segment.end_ms);
    out += ",\"text\":";
    append_string(out, segment.text);
    if (segment.confidence)
      out += ",\"confidence\":" + transcription::json_f32_text(*segment.confidence);
    out += '}';
  }
  out += ']';
}

}  // namespace

// Only the provider, model id and language are copied from the request; provenance, segments and
// words keep their defaults.
TranscriptionMetadata TranscriptionMetadata::from_request(const TranscriptionRequest& request) {
  TranscriptionMetadata metadata;
  metadata.provider = request.provider;
  metadata.model_id = request.model_id;
  metadata.language = request.language;
  return metadata;
}

// Callable only on an rvalue. It moves the whole output out, so the source must not be used
// afterwards.
TranscriptionOutput TranscriptionOutput::with_provider_version(std::string version) && {
  provider_version = std::move(version);
  return std::move(*this);
}

boost::system::result<std::string, TranscriptionPayloadError>
TranscriptionOutput::structured_payload_json() const {
  try {
    std::string out = "{\"provider\":";
    append_string(out, metadata.provider);
    out += ",\"modelId\":";
    if (metadata.model_id) {
      append_string(out, *metadata.model_id);
    } else {
      // A missing model id is written as JSON null, while the language is always written as a
      // string.
      out += "null";
    }
    out += ",\"language\":";
    append_string(out, metadata.language);
    out += ",\"segments\":";
    append_segments(out, metadata.segments);
    out += ",\"words\":";
    append_segments(out, metadata.words);
    // The provenance key is written only when provenance has entries.
    if (!metadata.provenance.empty()) {
      out += ",\"provenance\":";
      append_value(out, Json(metadata.provenance));
    }
    out += '}';
    return {boost::system::in_place_value, std::move(out)};
  } catch (const Json::exception& error) {
    return {boost::system::in_place_error, TranscriptionPayloadError{error.what()}};
  }
}

}  // namespace zarvo
