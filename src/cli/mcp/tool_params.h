// The argument records of the MCP tools, and the one field table per record that drives both the
// decoding of a tool call's `arguments` object and the input schema the tool publishes, so the two
// can never disagree about names, order, types or descriptions.
#pragma once

#include <array>
#include <boost/system/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/cli.h"

namespace zarvo {

// The JSON-RPC error message of a call whose arguments do not decode begins with this; the
// decoder's reason follows.
inline constexpr std::string_view kDeserializeFailurePrefix = "failed to deserialize parameters: ";

// The arguments of `search`, `timeline` and `speakers` are the command line's argument records:
// the same fields in the same order, which move into the broker request unchanged.
using SearchParams = SearchArgs;
using TimelineParams = TimelineArgs;
using SpeakersParams = SpeakersArgs;

// The arguments of both `show_text` and `open`.
struct ResultIdParams {
  std::string opaque_result_id;

  friend bool operator==(const ResultIdParams&, const ResultIdParams&) = default;
};

// One field of a record: its JSON key, its description and where it lives. The member pointer's
// type is the field's type: a required text, an optional text or an optional unsigned 32-bit
// integer.
template <class Record>
struct ParamField {
  using Member = std::variant<std::string Record::*, std::optional<std::string> Record::*,
                              std::optional<std::uint32_t> Record::*>;

  std::string_view name;
  std::string_view description;
  Member member;

  bool required() const { return std::holds_alternative<std::string Record::*>(member); }
};

// The fields of each record in record order, and the record's name.
std::span<const ParamField<SearchParams>> param_fields(const SearchParams*);
std::span<const ParamField<TimelineParams>> param_fields(const TimelineParams*);
std::span<const ParamField<SpeakersParams>> param_fields(const SpeakersParams*);
std::span<const ParamField<ResultIdParams>> param_fields(const ResultIdParams*);
std::string_view param_record_name(const SearchParams*);
std::string_view param_record_name(const TimelineParams*);
std::string_view param_record_name(const SpeakersParams*);
std::string_view param_record_name(const ResultIdParams*);

// Decodes `arguments`, JSON text (an object; anything else is refused as the wrong type for the
// record), member by member in the order they stand: keys are matched exactly against the field
// names, other keys are skipped with their values, and each matched value is checked at once, a
// key given twice at each place it stands (the later value is kept). After the last member, the
// first missing required field in field order is reported. The error is the reason alone, such
// as "missing field `query`" or "invalid type: integer `5`, expected a string"; text that is not
// JSON is refused with the reader's message and position.
template <class Record>
boost::system::result<Record, std::string> decode_params(std::string_view arguments);

// The record's JSON Schema (draft 2020-12) as generated, before publication: `$schema`, `title`
// (the record's name), `type` "object", `properties` in field order, then `required` when the
// record has a required field.
template <class Record>
nlohmann::ordered_json generate_input_schema();

// The record's input schema as the MCP kit publishes it (publish_input_schema of the generated
// one): generated on first use, then kept for the life of the process.
template <class Record>
const nlohmann::ordered_json& tool_input_schema();

// How the JSON reader names a received value in its messages: "null", "boolean `true`",
// "integer `5`", "floating point `10.5`", "string \"x\"", "sequence" or "map".
std::string describe_json_value(const nlohmann::ordered_json& value);

}  // namespace zarvo
