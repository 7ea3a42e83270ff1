// Record reading over the strict JSON reader, and the value decoders of the record fields.
#include "ocr/json_record.h"

#include <limits>
#include <stdexcept>

#include "ocr/json_text.h"
#include "strict_json/json_value_builder.h"

namespace zarvo::json_record {

namespace {

using nlohmann::json;

// Linear search in declared order; returns shape.fields.size() when `key` names no field, which
// the callers treat as an unknown key. Keys differing only in case count as unknown.
std::size_t field_index(const RecordShape& shape, std::string_view key) {
  std::size_t index = 0;
  while (index < shape.fields.size() && shape.fields[index].key != key) ++index;
  return index;
}

// Reads the field's whole value under that field's repeated-key rule, then hands it to the sink. A
// refusal from the sink is reported through the reader with the sink's message, so both kinds of
// failure come back as the same JsonReadResult error.
JsonReadResult<void> read_field(StrictJsonReader& reader, const RecordShape& shape,
                                std::size_t index, const FieldSink& sink) {
  auto value = read_json_value<json>(reader, shape.fields[index].last_repeated_key_wins);
  if (!value) return value.error();
  if (auto kept = sink(index, *value); !kept) return reader.error(kept.error().message);
  return {};
}

// Only the first unseen required field in declared order is named: for the frozen shape,
// {"language":"en"} gives "missing field `provider`".
std::optional<std::string> missing_field(const RecordShape& shape, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) {
      return "missing field `" + std::string(shape.fields[i].key) + "`";
    }
  }
  return std::nullopt;
}

// Each known key may appear once; the values of unknown keys are skipped unread, so those keys may
// repeat freely. Required fields are checked only after the closing brace, so a duplicate or a
// refused value is reported before a missing field.
JsonReadResult<void> read_object(StrictJsonReader& reader, const RecordShape& shape,
                                 const FieldSink& sink) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  std::vector<bool> seen(shape.fields.size(), false);
  while (true) {
    auto key = reader.next_key();
    if (!key) return key.error();
    if (!*key) break;
    const std::size_t index = field_index(shape, **key);
    if (index == shape.fields.size()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    // Refused before the value is read, so the sink never receives a second value for one field.
    if (seen[index]) return reader.error("duplicate field `" + **key + "`");
    seen[index] = true;
    if (auto read = read_field(reader, shape, index, sink); !read) return read;
  }
  if (auto missing = missing_field(shape, seen)) return reader.error(*missing);
  return {};
}

// Frozen shape (4 fields, at least 3): "struct FrozenOcrPayload with 3 or 4 elements"; legacy
// shape (3 of 3): "struct LegacyAppleVisionPayload with 3 elements".
std::string expected_length(const RecordShape& shape) {
  const std::size_t all = shape.fields.size();
  std::string count = std::to_string(shape.min_array_values);
  if (shape.min_array_values < all) count += " or " + std::to_string(all);
  return std::string(shape.name) + " with " + count + " elements";
}

// Position i carries fields[i]. Only the count is checked, not the required flags; fields after an
// early end never reach the sink and keep their defaults. Example, frozen shape: ["apple_vision",
// null] ends at index 2 and fails with "invalid length 2, expected struct FrozenOcrPayload with 3
// or 4 elements".
JsonReadResult<void> read_array(StrictJsonReader& reader, const RecordShape& shape,
                                const FieldSink& sink) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (std::size_t index = 0; index < shape.fields.size(); ++index) {
    auto more = reader.next_element();
    if (!more) return more.error();
    if (!*more) {
      if (index < shape.min_array_values) {
        return reader.error("invalid length " + std::to_string(index) + ", expected " +
                            expected_length(shape));
      }
      return {};
    }
    if (auto read = read_field(reader, shape, index, sink); !read) return read;
  }
  auto more = reader.next_element();
  if (!more) return more.error();
  // An element after the last field fails; the rest of the array is not counted, so this message
  // gives no length.
  if (*more) return reader.error("invalid length, expected " + expected_length(shape));
  return {};
}

// A whole number in range, whether the JSON value holds it as unsigned or as signed (as a value
// built in code from a plain int is).
template <class Unsigned>
Decoded<Unsigned> unsigned_integer(const json& value, std::string_view name) {
  // A number with a fraction or exponent is held as a float and falls to the type error. For u32,
  // -1 gives "invalid value: integer `-1`, expected u32", and 4294967296 fails the range check
  // below.
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const auto signed_number = value.get<std::int64_t>();
    if (signed_number < 0) {
      return FieldError{"invalid value: integer `" + std::to_string(signed_number) +
                        "`, expected " + std::string(name)};
    }
    number = static_cast<std::uint64_t>(signed_number);
  } else {
    return invalid_type(value, name);
  }
  if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
  return FieldError{"invalid value: integer `" + std::to_string(number) + "`, expected " +
                    std::string(name)};
}

}  // namespace

// Reached when value() is called on a Decoded that holds a refusal; it turns the refusal into a
// logic_error.
void throw_exception_from_error(const FieldError& error, const boost::source_location&) {
  throw std::logic_error("unchecked JSON field error: " + error.message);
}

// The peeked kind picks the form: an object always, an array only when the shape has an array
// form. Any other value fails by its type, e.g. "invalid type: string "x", expected struct
// FrozenOcrPayload". finish() then refuses anything but white space after the record.
JsonReadResult<void> read_record_text(std::string_view text, const RecordShape& shape,
                                      const FieldSink& sink) {
  StrictJsonReader reader(text);
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  JsonReadResult<void> read;
  if (*kind == JsonKind::Object) {
    read = read_object(reader, shape, sink);
  } else if (*kind == JsonKind::Array && shape.min_array_values > 0) {
    read = read_array(reader, shape, sink);
  } else {
    // Repeated keys are allowed here because the value is read only to name its type.
    auto value = read_json_value<json>(reader, true);
    if (!value) return value.error();
    return reader.error(invalid_type(*value, shape.name).message);
  }
  if (!read) return read;
  return reader.finish();
}

// Has no duplicate check, and fields reach the sink in the object's own key order rather than
// declared order. The sink takes a mutable value, so each member is copied first.
Decoded<void> read_record_value(const json& value, const RecordShape& shape,
                                const FieldSink& sink) {
  if (!value.is_object()) return invalid_type(value, shape.name);
  std::vector<bool> seen(shape.fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    const std::size_t index = field_index(shape, key);
    if (index == shape.fields.size()) continue;
    seen[index] = true;
    json copy = member;
    if (auto kept = sink(index, copy); !kept) return kept;
  }
  if (auto missing = missing_field(shape, seen)) return FieldError{*missing};
  return {};
}

std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::string:
      return "string \"" + value.get_ref<const std::string&>() + "\"";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + json_number_text(value.get<double>()) + "`";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    default:
      return "null";
  }
}

FieldError invalid_type(const json& value, std::string_view expected) {
  return FieldError{"invalid type: " + describe_value(value) + ", expected " +
                    std::string(expected)};
}

Decoded<std::string> text(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  // In place: a text converts into a FieldError as well.
  return {boost::system::in_place_value, value.get<std::string>()};
}

Decoded<std::optional<std::string>> optional_text(const json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto decoded = text(value);
  if (!decoded) return decoded.error();
  return std::optional<std::string>(std::move(*decoded));
}

Decoded<std::optional<bool>> optional_boolean(const json& value) {
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return std::optional<bool>(value.get<bool>());
}

Decoded<std::uint32_t> unsigned_32(const json& value) {
  return unsigned_integer<std::uint32_t>(value, "u32");
}

Decoded<std::optional<std::uint32_t>> optional_unsigned_32(const json& value) {
  if (value.is_null()) return std::optional<std::uint32_t>();
  auto decoded = unsigned_32(value);
  if (!decoded) return decoded.error();
  return std::optional<std::uint32_t>(*decoded);
}

Decoded<std::uint64_t> unsigned_64(const json& value) {
  return unsigned_integer<std::uint64_t>(value, "u64");
}

// Integers are accepted too and narrowed to float, which can change them: 16777217 becomes
// 16777216.
Decoded<float> float_32(const json& value) {
  if (!value.is_number()) return invalid_type(value, "f32");
  return static_cast<float>(value.get<double>());
}

Decoded<json::object_t> object_map(const json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  return value.get<json::object_t>();
}

}  // namespace zarvo::json_record
