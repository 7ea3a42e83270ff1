// Readers of single JSON values for record fields, with the error texts that name what was found
// and what was expected ("invalid type: integer `5`, expected a string", "unknown variant `x`,
// expected `a` or `b`"). Each reader starts where the value starts and ends after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "strict_json/strict_json_reader.h"

namespace zarvo::strict_json {

// The "invalid type: <found>, expected <expected>" error for the next value, of kind `kind`.
// Scalars are read to be named; objects ("map") and arrays ("sequence") are left unread, and the
// error stands where they begin.
JsonReadError invalid_type(StrictJsonReader& reader, JsonKind kind, std::string_view expected);

// A string ("a string").
JsonReadResult<std::string> read_text(StrictJsonReader& reader);
// true or false ("a boolean").
JsonReadResult<bool> read_bool(StrictJsonReader& reader);
// Whole numbers from 0 to the type's largest value, written without fraction or exponent. Other
// numbers fail: a fraction, an exponent, "-0" or a number past 64 bits with "invalid type:
// floating point ..."; a negative or too large integer with "invalid value: integer ...".
JsonReadResult<std::uint32_t> read_u32(StrictJsonReader& reader);
JsonReadResult<std::uint64_t> read_u64(StrictJsonReader& reader);
// null, the content of a variant that carries no data ("unit").
JsonReadResult<void> read_unit(StrictJsonReader& reader);

// null as absent, any other value read by `Read`: nullable<read_u64> reads "u64 or null".
template <auto Read>
auto nullable(StrictJsonReader& reader)
    -> JsonReadResult<std::optional<typename decltype(Read(reader))::value_type>> {
  using Value = typename decltype(Read(reader))::value_type;
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind == JsonKind::Null) {
    if (auto null = reader.read_null(); !null) return null.error();
    return std::optional<Value>();
  }
  auto value = Read(reader);
  if (!value) return value.error();
  return std::optional<Value>(std::move(*value));
}

// An array whose every element is read by `read_element(reader)` ("a sequence").
template <class ReadElement>
auto read_sequence(StrictJsonReader& reader, ReadElement read_element)
    -> JsonReadResult<std::vector<typename decltype(read_element(reader))::value_type>> {
  using Element = typename decltype(read_element(reader))::value_type;
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind != JsonKind::Array) return invalid_type(reader, *kind, "a sequence");
  if (auto begun = reader.begin_array(); !begun) return begun.error();
  std::vector<Element> elements;
  while (true) {
    auto more = reader.next_element();
    if (!more) return more.error();
    if (!*more) return elements;
    auto element = read_element(reader);
    if (!element) return element.error();
    elements.push_back(std::move(*element));
  }
}

// The variant names as an expectation: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// Where an enum value names its variant: as a string ("name"), or as the single key of an object
// ({"name": content}). For the object form the reader is left before the content; the caller
// reads it and then calls reader.close_object().
struct VariantTag {
  std::size_t index = 0;  // into the declared names
  bool in_object = false;
};
// Fails with "unknown variant `x`, expected ..." for a name not declared, and with "expected
// value" for a value that is neither a string nor an object.
JsonReadResult<VariantTag> read_variant_tag(StrictJsonReader& reader,
                                            std::span<const std::string_view> names);

// An enum whose variants carry no data: a declared name, or {"name": null}.
JsonReadResult<std::size_t> read_unit_variant(StrictJsonReader& reader,
                                              std::span<const std::string_view> names);

}  // namespace zarvo::strict_json
