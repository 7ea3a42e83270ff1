// Reading a FrameMetadataSnapshot field by field, with the error texts of the JSON reader the
// desktop app's own tooling uses ("duplicate field `appName`", "invalid type: ..., expected u32").
#include "capture_metadata/frame_metadata_snapshot.h"

#include <array>
#include <charconv>
#include <limits>

namespace zarvo {

namespace {

struct Field {
  std::string_view key;
  std::optional<std::string> FrameMetadataSnapshot::*text = nullptr;
  std::optional<std::uint32_t> FrameMetadataSnapshot::*number = nullptr;
};

// The eight fields in their serialized order, which is also the order of the array form.
constexpr std::array<Field, 8> kFields = {{
    {"appBundleId", &FrameMetadataSnapshot::app_bundle_id, nullptr},
    {"appName", &FrameMetadataSnapshot::app_name, nullptr},
    {"windowTitle", &FrameMetadataSnapshot::window_title, nullptr},
    {"windowId", nullptr, &FrameMetadataSnapshot::window_id},
    {"browserUrl", &FrameMetadataSnapshot::browser_url, nullptr},
    {"displayId", nullptr, &FrameMetadataSnapshot::display_id},
    {"metadataRedactionReason", &FrameMetadataSnapshot::metadata_redaction_reason, nullptr},
    {"metadataRedactionSourceId", &FrameMetadataSnapshot::metadata_redaction_source_id, nullptr},
}};

constexpr std::string_view kStructName = "struct FrameMetadataSnapshot";

std::string describe_float(double value) {
  std::array<char, 32> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), written.ptr);
}

// Reads the next value only to name it in an "invalid type" error expecting `expected`.
JsonReadError invalid_type(StrictJsonReader& reader, JsonKind kind, std::string_view expected) {
  std::string unexpected;
  switch (kind) {
    case JsonKind::Object:
      unexpected = "map";
      break;
    case JsonKind::Array:
      unexpected = "sequence";
      break;
    case JsonKind::String: {
      auto text = reader.read_string();
      if (!text) return text.error();
      unexpected = "string \"" + *text + "\"";
      break;
    }
    case JsonKind::Number: {
      auto number = reader.read_number();
      if (!number) return number.error();
      switch (number->form) {
        case JsonNumber::Form::Unsigned:
          unexpected = "integer `" + std::to_string(number->unsigned_value) + "`";
          break;
        case JsonNumber::Form::Negative:
          unexpected = "integer `" + std::to_string(number->negative_value) + "`";
          break;
        case JsonNumber::Form::Float:
          unexpected = "floating point `" + describe_float(number->float_value) + "`";
          break;
      }
      break;
    }
    case JsonKind::Boolean: {
      auto value = reader.read_boolean();
      if (!value) return value.error();
      unexpected = std::string("boolean `") + (*value ? "true" : "false") + "`";
      break;
    }
    case JsonKind::Null: {
      if (auto read = reader.read_null(); !read) return read.error();
      unexpected = "null";
      break;
    }
  }
  return reader.error("invalid type: " + unexpected + ", expected " + std::string(expected));
}

JsonReadResult<void> read_field(StrictJsonReader& reader, const Field& field,
                                FrameMetadataSnapshot& snapshot) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind == JsonKind::Null) return reader.read_null();
  if (field.text != nullptr) {
    if (*kind != JsonKind::String) return invalid_type(reader, *kind, "a string");
    auto text = reader.read_string();
    if (!text) return text.error();
    snapshot.*field.text = std::move(*text);
    return {};
  }
  if (*kind != JsonKind::Number) return invalid_type(reader, *kind, "u32");
  auto number = reader.read_number();
  if (!number) return number.error();
  switch (number->form) {
    case JsonNumber::Form::Unsigned:
      if (number->unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
        return reader.error("invalid value: integer `" + std::to_string(number->unsigned_value) +
                            "`, expected u32");
      }
      snapshot.*field.number = static_cast<std::uint32_t>(number->unsigned_value);
      return {};
    case JsonNumber::Form::Negative:
      return reader.error("invalid value: integer `" + std::to_string(number->negative_value) +
                          "`, expected u32");
    case JsonNumber::Form::Float:
      return reader.error("invalid type: floating point `" + describe_float(number->float_value) +
                          "`, expected u32");
  }
  return {};
}

JsonReadResult<void> read_object(StrictJsonReader& reader, FrameMetadataSnapshot& snapshot) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  std::array<bool, kFields.size()> seen{};
  while (true) {
    auto key = reader.next_key();
    if (!key) return key.error();
    if (!*key) return {};
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index].key != **key) ++index;
    if (index == kFields.size()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen[index]) return reader.error("duplicate field `" + **key + "`");
    seen[index] = true;
    if (auto read = read_field(reader, kFields[index], snapshot); !read) return read;
  }
}

JsonReadResult<void> read_array(StrictJsonReader& reader, FrameMetadataSnapshot& snapshot) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (std::size_t index = 0; index < kFields.size(); ++index) {
    auto more = reader.next_element();
    if (!more) return more.error();
    if (!*more) {
      return reader.error("invalid length " + std::to_string(index) + ", expected " +
                          std::string(kStructName) + " with 8 elements");
    }
    if (auto read = read_field(reader, kFields[index], snapshot); !read) return read;
  }
  auto more = reader.next_element();
  if (!more) return more.error();
  if (*more) return reader.error("trailing characters");
  return {};
}

}  // namespace

JsonReadResult<FrameMetadataSnapshot> FrameMetadataSnapshot::from_json(std::string_view text) {
  StrictJsonReader reader(text);
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  FrameMetadataSnapshot snapshot;
  JsonReadResult<void> read;
  if (*kind == JsonKind::Object) {
    read = read_object(reader, snapshot);
  } else if (*kind == JsonKind::Array) {
    read = read_array(reader, snapshot);
  } else {
    return invalid_type(reader, *kind, kStructName);
  }
  if (!read) return read.error();
  if (auto finished = reader.finish(); !finished) return finished.error();
  return snapshot;
}

}  // namespace zarvo
