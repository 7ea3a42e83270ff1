// Writing the structured payload of an OcrOutput.
#include "ocr/ocr_output.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "ocr/json_text.h"

namespace zarvo {

namespace {

// Nearest multiple of 0.001, halves away from zero, in the value's own precision.
double round_to_thousandths(double value) { return std::round(value * 1000.0) / 1000.0; }
// Rounds in float so the confidence stays 32-bit: 0.87654f becomes 0.877f, which the float
// overload writes as "0.877".
float round_to_thousandths(float value) { return std::round(value * 1000.0F) / 1000.0F; }

// Builds the payload text in call order. Keys are written unescaped, so only literal names are
// passed; a text that is not valid UTF-8 appends nothing and clears valid_ for good while writing
// goes on, so the caller checks valid() once at the end.
class PayloadWriter {
 public:
  void raw(std::string_view text) { out_ += text; }
  void key(std::string_view name) {
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  void text(std::string_view value) { valid_ = append_json_string(out_, value) && valid_; }
  bool valid() const { return valid_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool valid_ = true;
};

// Keys in the fixed order text, confidence, boundingBox; the box values are rounded in double.
void write_observation(PayloadWriter& writer, const OcrObservation& observation) {
  const OcrBoundingBox& box = observation.bounding_box;
  writer.raw("{");
  writer.key("text");
  writer.text(observation.text);
  writer.raw(",");
  writer.key("confidence");
  writer.raw(json_number_text(round_to_thousandths(observation.confidence)));
  writer.raw(",");
  writer.key("boundingBox");
  writer.raw("{");
  const std::pair<std::string_view, double> values[] = {
      {"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
  for (const auto& [name, value] : values) {
    // A comma before every box entry but the first.
    if (name != "x") writer.raw(",");
    writer.key(name);
    writer.raw(json_number_text(round_to_thousandths(value)));
  }
  writer.raw("}}");
}

}  // namespace

// Key order is fixed; modelId and provenance are written only when present.
OcrResult<std::string> OcrOutput::structured_payload_json() const {
  PayloadWriter writer;
  writer.raw("{");
  writer.key("schemaVersion");
  writer.raw(std::to_string(schema_version));
  writer.raw(",");
  writer.key("coordinateSpace");
  writer.text(coordinate_space);
  writer.raw(",");
  writer.key("coordinateOrigin");
  writer.text(coordinate_origin);
  writer.raw(",");
  writer.key("provider");
  writer.text(provider);
  if (model_id) {
    writer.raw(",");
    writer.key("modelId");
    writer.text(*model_id);
  }
  writer.raw(",");
  writer.key("observations");
  writer.raw("[");
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (i > 0) writer.raw(",");
    write_observation(writer, observations[i]);
  }
  writer.raw("]");
  if (provenance) {
    writer.raw(",");
    writer.key("provenance");
    writer.raw("{");
    writer.key("provider");
    writer.text(provenance->provider);
    if (provenance->model_id) {
      writer.raw(",");
      writer.key("modelId");
      writer.text(*provenance->model_id);
    }
    writer.raw("}");
  }
  writer.raw("}");
  // The partly written text is dropped when any text was refused.
  if (!writer.valid()) return OcrError::Json("a text of the output is not valid UTF-8");
  return writer.take();
}

}  // namespace zarvo
