// Reading the records of the recognition payloads and of the PaddleOCR manifest: a record is a
// JSON object whose known keys are read once each (a repeated key fails, unknown keys are skipped)
// or, where a record allows it, an array of its values in declared order. Field values are decoded
// from in-memory JSON values so that a record held in an options map reads the same way.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "strict_json/strict_json_reader.h"

namespace zarvo::json_record {

// Why a field's value was refused, without a position.
struct FieldError {
  std::string message;
};

template <class T>
using Decoded = boost::system::result<T, FieldError>;

[[noreturn]] void throw_exception_from_error(const FieldError& error,
                                             const boost::source_location& location);

struct RecordField {
  std::string_view key;
  bool required = false;
  // For a field that is itself a free-form map: a key repeated inside it keeps its last value.
  // Every other field's value refuses a repeated key at any depth.
  bool last_repeated_key_wins = false;
};

struct RecordShape {
  std::string_view name;  // "struct FrozenOcrPayload", named in type and length errors
  std::span<const RecordField> fields;  // in declared order
  // The array form: how many values it must carry at least (at most one per field); 0 when the
  // record has no array form.
  std::size_t min_array_values = 0;
};

// Receives the value of fields[index] (null included) and keeps it, or refuses it.
using FieldSink = std::function<Decoded<void>(std::size_t index, nlohmann::json& value)>;

// Reads `text` as one record; nothing but white space may follow it.
JsonReadResult<void> read_record_text(std::string_view text, const RecordShape& shape,
                                      const FieldSink& sink);
// Reads a record held as an in-memory JSON value (an object; arrays are refused).
Decoded<void> read_record_value(const nlohmann::json& value, const RecordShape& shape,
                                const FieldSink& sink);

// "map", "sequence", "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null".
std::string describe_value(const nlohmann::json& value);
// "invalid type: <described value>, expected <expected>".
FieldError invalid_type(const nlohmann::json& value, std::string_view expected);

// Stores a decoded value in its field, or passes the refusal on.
template <class T>
Decoded<void> keep(T& field, Decoded<T> decoded) {
  if (!decoded) return decoded.error();
  field = std::move(*decoded);
  return {};
}

// Value decoders. The optional_* forms take null as absent; the others refuse null.
Decoded<std::string> text(const nlohmann::json& value);
Decoded<std::optional<std::string>> optional_text(const nlohmann::json& value);
Decoded<std::optional<bool>> optional_boolean(const nlohmann::json& value);
// An integer from 0 to 4294967295, written without fraction or exponent.
Decoded<std::uint32_t> unsigned_32(const nlohmann::json& value);
Decoded<std::optional<std::uint32_t>> optional_unsigned_32(const nlohmann::json& value);
Decoded<std::uint64_t> unsigned_64(const nlohmann::json& value);
// Any JSON number, as a 32-bit float.
Decoded<float> float_32(const nlohmann::json& value);
// An object, as a map from key to value.
Decoded<nlohmann::json::object_t> object_map(const nlohmann::json& value);

}  // namespace zarvo::json_record
