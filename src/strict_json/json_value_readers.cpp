// Field value readers over the strict JSON reader. Errors stand after the offending value, where
// the reader stopped, except for objects and arrays of the wrong type, which stand before them.
#include "strict_json/json_value_readers.h"

#include <array>
#include <charconv>
#include <limits>

namespace zarvo::strict_json {

namespace {

// to_chars with no format writes the shortest text that reads back to the same double; that text
// fits the 32-byte buffer, so `written.ptr` marks its end.
std::string describe_float(double value) {
  std::array<char, 32> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), written.ptr);
}

// "-0" is a negative zero: no integer can hold it, so it is named as a float.
std::string describe_number(const JsonNumber& number) {
  switch (number.form) {
    case JsonNumber::Form::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case JsonNumber::Form::Negative:
      if (number.negative_value == 0) return "floating point `" + describe_float(-0.0) + "`";
      return "integer `" + std::to_string(number.negative_value) + "`";
    case JsonNumber::Form::Float:
      break;
  }
  return "floating point `" + describe_float(number.float_value) + "`";
}

// Fits a number into `Unsigned` or names why it does not. For u32, 7 gives 7; 4294967296 gives
// "invalid value: integer `4294967296`, expected u32"; -1 gives "invalid value: integer `-1`,
// expected u32"; 1.5 and -0 give "invalid type: floating point ..., expected u32".
template <class Unsigned>
JsonReadResult<Unsigned> read_unsigned(StrictJsonReader& reader, std::string_view name) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  // invalid_type reads a scalar it reports, so the error stands after it.
  if (*kind != JsonKind::Number) return invalid_type(reader, *kind, name);
  auto number = reader.read_number();
  if (!number) return number.error();
  const std::string expected = ", expected " + std::string(name);
  if (number->form == JsonNumber::Form::Unsigned) {
    if (number->unsigned_value <= std::numeric_limits<Unsigned>::max()) {
      return static_cast<Unsigned>(number->unsigned_value);
    }
    return reader.error("invalid value: " + describe_number(*number) + expected);
  }
  // A negative zero skips this branch and falls to "invalid type", as describe_number names it a
  // float.
  if (number->form == JsonNumber::Form::Negative && number->negative_value != 0) {
    return reader.error("invalid value: " + describe_number(*number) + expected);
  }
  return reader.error("invalid type: " + describe_number(*number) + expected);
}

// Searches linearly, so when a name appears twice the first index wins.
std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                     std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

// Reads a scalar so that its text can be quoted in the message; an object or array is left unread
// and named only by its kind.
JsonReadError invalid_type(StrictJsonReader& reader, JsonKind kind, std::string_view expected) {
  std::string found;
  switch (kind) {
    case JsonKind::Object:
      found = "map";
      break;
    case JsonKind::Array:
      found = "sequence";
      break;
    case JsonKind::String: {
      auto text = reader.read_string();
      // A string, number or literal that is itself malformed gives the reader's own error in place
      // of the type error.
      if (!text) return text.error();
      found = "string \"" + *text + "\"";
      break;
    }
    case JsonKind::Number: {
      auto number = reader.read_number();
      if (!number) return number.error();
      found = describe_number(*number);
      break;
    }
    case JsonKind::Boolean: {
      auto value = reader.read_boolean();
      if (!value) return value.error();
      found = std::string("boolean `") + (*value ? "true" : "false") + "`";
      break;
    }
    case JsonKind::Null: {
      if (auto read = reader.read_null(); !read) return read.error();
      found = "null";
      break;
    }
  }
  return reader.error("invalid type: " + found + ", expected " + std::string(expected));
}

JsonReadResult<std::string> read_text(StrictJsonReader& reader) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind != JsonKind::String) return invalid_type(reader, *kind, "a string");
  return reader.read_string();
}

JsonReadResult<bool> read_bool(StrictJsonReader& reader) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind != JsonKind::Boolean) return invalid_type(reader, *kind, "a boolean");
  return reader.read_boolean();
}

JsonReadResult<std::uint32_t> read_u32(StrictJsonReader& reader) {
  return read_unsigned<std::uint32_t>(reader, "u32");
}

JsonReadResult<std::uint64_t> read_u64(StrictJsonReader& reader) {
  return read_unsigned<std::uint64_t>(reader, "u64");
}

JsonReadResult<void> read_unit(StrictJsonReader& reader) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind != JsonKind::Null) return invalid_type(reader, *kind, "unit");
  return reader.read_null();
}

// One name gives "`a`", two give "`a` or `b`", three or more give "one of `a`, `b`, `c`"; an empty
// span gives "one of " with nothing after it.
std::string one_of(std::span<const std::string_view> names) {
  const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

// A string names a variant without content (`in_object` false). An object's first key names the
// variant, and the reader is left inside the object at that key's value, so the caller must read
// the value and then call close_object, as read_unit_variant does.
JsonReadResult<VariantTag> read_variant_tag(StrictJsonReader& reader,
                                            std::span<const std::string_view> names) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  const auto unknown = [&](const std::string& name) {
    return reader.error("unknown variant `" + name + "`, expected " + one_of(names));
  };
  if (*kind == JsonKind::String) {
    auto name = reader.read_string();
    if (!name) return name.error();
    const auto index = find_name(names, *name);
    if (!index) return unknown(*name);
    return VariantTag{*index, false};
  }
  // Any other kind is refused at the next token without being read, unlike invalid_type, which
  // would read it.
  if (*kind != JsonKind::Object) return reader.error_at_next("expected value");
  if (auto begun = reader.begin_object(); !begun) return begun.error();
  auto key = reader.next_key();
  if (!key) return key.error();
  // An empty object {} names no variant.
  if (!*key) return reader.error("expected value");
  const auto index = find_name(names, **key);
  if (!index) return unknown(**key);
  return VariantTag{*index, true};
}

// Takes a variant name in either of the forms read_variant_tag takes: a string such as "Off", or
// an object such as {"Off": null}, where the value must be null.
JsonReadResult<std::size_t> read_unit_variant(StrictJsonReader& reader,
                                              std::span<const std::string_view> names) {
  auto tag = read_variant_tag(reader, names);
  if (!tag) return tag.error();
  if (tag->in_object) {
    if (auto unit = read_unit(reader); !unit) return unit.error();
    if (auto closed = reader.close_object(); !closed) return closed.error();
  }
  return tag->index;
}

}  // namespace zarvo::strict_json
