// The four field tables, the decoder that walks an `arguments` object in member order, and the
// schema generator. Both the decoder and the generator read only the tables.
#include "cli/mcp/tool_params.h"

#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/mcp/mcp_protocol.h"
#include "strict_json/json_value_builder.h"

namespace zarvo {

namespace {

using Json = nlohmann::ordered_json;

// Written as `$schema` at the root of every generated schema, matching the draft 2020-12 dialect
// that the header promises.
constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// Descriptions shared by the search and timeline tables, so the same key reads the same in both
// published schemas.
constexpr std::string_view kFromDescription =
    "RFC3339 lower time bound, e.g. 2026-07-21T09:00:00Z.";
constexpr std::string_view kToDescription = "RFC3339 upper time bound.";
constexpr std::string_view kAppDescription = "Filter by application name, e.g. \"Linear\".";
constexpr std::string_view kWindowTitleDescription = "Filter by window title.";
constexpr std::string_view kUrlDescription =
    "Case-insensitive substring of the page URL, matched against the sanitized\nhost/path form "
    "(query strings and fragments are never indexed).";
constexpr std::string_view kUrlRegexDescription =
    "Case-sensitive regular expression over the same sanitized host/path URL\n(prefix with `(?i)` "
    "for case-insensitive matching); mutually exclusive with url.";

// Table order is the order of `properties` in the generated schema; each member pointer's declared
// type picks its variant alternative, which fixes both the JSON type and whether the field is
// required.
const std::array<ParamField<SearchParams>, 10> kSearchFields{{
    {"query", "Full-text query over captured screen text and audio transcripts.",
     &SearchParams::query},
    {"from", kFromDescription, &SearchParams::from},
    {"to", kToDescription, &SearchParams::to},
    {"limit", "Maximum number of results.", &SearchParams::limit},
    {"app", kAppDescription, &SearchParams::app},
    {"window_title", kWindowTitleDescription, &SearchParams::window_title},
    {"url", kUrlDescription, &SearchParams::url},
    {"url_regex", kUrlRegexDescription, &SearchParams::url_regex},
    {"speaker",
     "Opaque speaker handle from the speakers tool, narrowing to audio that\nperson or voice was "
     "heard in and returning their words inline. Matches\nassigned voices AND recognition "
     "guesses. Cannot be combined with app,\nwindow_title, url, or url_regex.",
     &SearchParams::speaker},
    {"cursor",
     "nextCursor from a previous search response, to fetch the next page of the\nsame query. "
     "Re-send the identical query and filters alongside it.",
     &SearchParams::cursor},
}};

// Same keys and descriptions as the search table for the shared filters, without `query` and
// `cursor`.
const std::array<ParamField<TimelineParams>, 8> kTimelineFields{{
    {"from", kFromDescription, &TimelineParams::from},
    {"to", kToDescription, &TimelineParams::to},
    {"limit", "Maximum number of intervals.", &TimelineParams::limit},
    {"app", kAppDescription, &TimelineParams::app},
    {"window_title", kWindowTitleDescription, &TimelineParams::window_title},
    {"url", kUrlDescription, &TimelineParams::url},
    {"url_regex", kUrlRegexDescription, &TimelineParams::url_regex},
    {"speaker",
     "Opaque speaker handle from the speakers tool, narrowing the window to\naudio that person or "
     "voice was heard in. Cannot be combined with app,\nwindow_title, url, or url_regex.",
     &TimelineParams::speaker},
}};

const std::array<ParamField<SpeakersParams>, 2> kSpeakersFields{{
    {"name",
     "Case-insensitive substring of a person's name; named people only. Use it\nto find someone "
     "who ranks below the limit.",
     &SpeakersParams::name},
    {"limit", "Maximum number of speakers to return.", &SpeakersParams::limit},
}};

// One table serves two tools, `show_text` and `open`, which therefore publish the same input
// schema.
const std::array<ParamField<ResultIdParams>, 1> kResultIdFields{{
    {"opaque_result_id", "Opaque result id returned by a previous search.",
     &ResultIdParams::opaque_result_id},
}};

// Builds a message in the reader's style: an integer 5 where text is wanted gives "invalid type:
// integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// A text: a JSON string. Null is accepted (as absent) only when `optional`.
std::optional<std::string> read_text(const Json& value, bool optional,
                                     std::optional<std::string>& out) {
  // Returns the error text, or nullopt on success; `out` is written only on success.
  if (value.is_string()) {
    out = value.get<std::string>();
    return std::nullopt;
  }
  // For a required text, null falls through to the type error "invalid type: null, expected a
  // string".
  if (optional && value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  return invalid_type(value, "a string");
}

// An unsigned 32-bit integer or null: any other integer is the wrong value, anything else
// (fractions included) the wrong type.
std::optional<std::string> read_u32(const Json& value, std::optional<std::uint32_t>& out) {
  // Null resets the field, so with a key given twice, a later null clears an earlier number.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // Non-negative integers pass this test, so 4294967295 is stored, while 4294967296 passes it but
  // fails the range check and falls through to the value error below.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= kMax) {
      out = static_cast<std::uint32_t>(number);
      return std::nullopt;
    }
  } else if (!value.is_number_integer()) {
    return invalid_type(value, "u32");
  }
  // A negative integer, or an unsigned one past the range.
  return "invalid value: " + describe_json_value(value) + ", expected u32";
}

template <class Record>
std::optional<std::string> read_field(const ParamField<Record>& field, const Json& value,
                                      Record& record) {
  // `if constexpr` compiles one branch per variant alternative, so the member's static type
  // decides the reader used.
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, std::string Record::*>) {
          std::optional<std::string> text;
          // A required text is read into a temporary, so the record member is untouched when the
          // value is refused; null is refused here because `optional` is false.
          auto error = read_text(value, false, text);
          if (!error) record.*member = std::move(*text);
          return error;
        } else if constexpr (std::is_same_v<Member, std::optional<std::string> Record::*>) {
          // An optional text is written in place: null resets it, and a later string for a
          // repeated key replaces an earlier one.
          return read_text(value, true, record.*member);
        } else {
          // The remaining alternative is the optional unsigned 32-bit integer.
          return read_u32(value, record.*member);
        }
      },
      field.member);
}

template <class Record>
Json property_schema(const ParamField<Record>& field) {
  // ordered_json keeps insertion order, so `description` always precedes `type` in each property.
  Json property = Json::object();
  property["description"] = field.description;
  std::visit(
      [&](auto member) {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, std::string Record::*>) {
          property["type"] = "string";
        } else if constexpr (std::is_same_v<Member, std::optional<std::string> Record::*>) {
          // The null in the type list mirrors read_text accepting null for optional texts; a
          // required text publishes plain "string".
          property["type"] = Json::array({"string", "null"});
        } else {
          // Matches read_u32: null is accepted, and `minimum` 0 together with the uint32 format
          // describes the range it checks.
          property["type"] = Json::array({"integer", "null"});
          property["format"] = "uint32";
          property["minimum"] = 0;
        }
      },
      field.member);
  return property;
}

}  // namespace

// The pointer argument is a tag used only to choose the overload; callers pass a null pointer of
// the record type.
std::span<const ParamField<SearchParams>> param_fields(const SearchParams*) {
  return kSearchFields;
}
std::span<const ParamField<TimelineParams>> param_fields(const TimelineParams*) {
  return kTimelineFields;
}
std::span<const ParamField<SpeakersParams>> param_fields(const SpeakersParams*) {
  return kSpeakersFields;
}
std::span<const ParamField<ResultIdParams>> param_fields(const ResultIdParams*) {
  return kResultIdFields;
}
// These names become the schema `title` and appear in "expected struct ..." type errors.
std::string_view param_record_name(const SearchParams*) { return "SearchParams"; }
std::string_view param_record_name(const TimelineParams*) { return "TimelineParams"; }
std::string_view param_record_name(const SpeakersParams*) { return "SpeakersParams"; }
std::string_view param_record_name(const ResultIdParams*) { return "ResultIdParams"; }

template <class Record>
boost::system::result<Record, std::string> decode_params(std::string_view arguments) {
  using Decoded = boost::system::result<Record, std::string>;
  // Turns any reader failure into its message text as the decode error.
  const auto unreadable = [](const JsonReadError& error) {
    return Decoded(boost::system::in_place_error, error.to_string());
  };
  const Record* tag = nullptr;
  StrictJsonReader reader(arguments);
  // Peeking leaves the value unread, so a non-object can still be read whole and named in the
  // message.
  const auto kind = reader.peek_value();
  if (!kind) return unreadable(kind.error());
  if (*kind != JsonKind::Object) {
    // For example, `[1]` gives "invalid type: sequence, expected struct SearchParams".
    auto value = read_json_value<Json>(reader, /*last_key_wins=*/true);
    if (!value) return unreadable(value.error());
    return {boost::system::in_place_error,
            invalid_type(*value, "struct " + std::string(param_record_name(tag)))};
  }
  const auto fields = param_fields(tag);
  Record record;
  // Indexed like `fields`; records which fields appeared at least once with a value that decoded.
  std::vector<bool> seen(fields.size(), false);
  if (auto begun = reader.begin_object(); !begun) return unreadable(begun.error());
  while (true) {
    auto key = reader.next_key();
    if (!key) return unreadable(key.error());
    // An empty optional key marks the end of the object.
    if (!*key) break;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != **key) ++i;
    if (i == fields.size()) {
      // Unknown keys are skipped without building a JSON value for them.
      if (auto skipped = reader.skip_value(); !skipped) return unreadable(skipped.error());
      continue;
    }
    auto value = read_json_value<Json>(reader, /*last_key_wins=*/true);
    if (!value) return unreadable(value.error());
    // The first refused value ends decoding, before any later member or the missing-field check is
    // looked at.
    if (auto error = read_field(fields[i], *value, record)) {
      return {boost::system::in_place_error, std::move(*error)};
    }
    seen[i] = true;
  }
  // finish() runs only after every member decoded, so its failure is reported only for objects
  // whose values were all accepted.
  if (auto finished = reader.finish(); !finished) return unreadable(finished.error());
  // Checked in field order after the whole object: `{}` for ResultIdParams gives "missing field
  // `opaque_result_id`".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required() && !seen[i]) {
      return {boost::system::in_place_error, "missing field `" + std::string(fields[i].name) + "`"};
    }
  }
  return record;
}

template <class Record>
Json generate_input_schema() {
  const Record* tag = nullptr;
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& field : param_fields(tag)) {
    properties[std::string(field.name)] = property_schema(field);
    // Only plain-string members are required, so `required` lists just those, in table order.
    if (field.required()) required.push_back(field.name);
  }
  Json schema = Json::object();
  schema["$schema"] = kSchemaDialect;
  schema["title"] = param_record_name(tag);
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // A record without required fields gets no `required` key at all, not an empty array.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// Explicit instantiations keep the template definitions in this file; the header only declares
// them.
template boost::system::result<SearchParams, std::string> decode_params(std::string_view);
template boost::system::result<TimelineParams, std::string> decode_params(std::string_view);
template boost::system::result<SpeakersParams, std::string> decode_params(std::string_view);
template boost::system::result<ResultIdParams, std::string> decode_params(std::string_view);
template Json generate_input_schema<SearchParams>();
template Json generate_input_schema<TimelineParams>();
template Json generate_input_schema<SpeakersParams>();
template Json generate_input_schema<ResultIdParams>();

// The function-local static is built once on first call, with thread-safe initialization, and then
// returned by reference for the rest of the process.
template <class Record>
const Json& tool_input_schema() {
  // Generation always gives a root of type "object", which is all that publication asks.
  static const Json schema = *mcp::publish_input_schema(generate_input_schema<Record>());
  return schema;
}

template const Json& tool_input_schema<SearchParams>();
template const Json& tool_input_schema<TimelineParams>();
template const Json& tool_input_schema<SpeakersParams>();
template const Json& tool_input_schema<ResultIdParams>();

// Wording matches the reader's own messages so that all decode errors read alike.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The replace error handler substitutes invalid UTF-8 instead of throwing; the dump keeps
      // the quotes, e.g. string "x".
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // The remaining JSON kinds, binary and discarded, are named "bytes".
    default:
      return "bytes";
  }
}

}  // namespace zarvo
