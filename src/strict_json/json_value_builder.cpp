// The value builder over the strict reader, for both key orders of the JSON library.
#include "strict_json/json_value_builder.h"

#include <utility>

namespace zarvo {

// Descends recursively, one call per nested value, and returns the first error of the reader or of
// a duplicate key at once, so a partly built value is never returned.
template <class Json>
JsonReadResult<Json> read_json_value(StrictJsonReader& reader, bool last_key_wins) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  switch (*kind) {
    case JsonKind::Object: {
      if (auto begun = reader.begin_object(); !begun) return begun.error();
      Json object = Json::object();
      while (true) {
        auto key = reader.next_key();
        if (!key) return key.error();
        if (!*key) return object;
        // The check looks only at keys already stored. With `last_key_wins`, the assignment below
        // replaces the earlier value where it stands, so an ordered_json keeps the key in its
        // first position: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
        if (!last_key_wins && object.contains(**key)) {
          return reader.error("duplicate field `" + **key + "`");
        }
        auto member = read_json_value<Json>(reader, last_key_wins);
        if (!member) return member;
        object[**key] = std::move(*member);
      }
    }
    case JsonKind::Array: {
      if (auto begun = reader.begin_array(); !begun) return begun.error();
      Json array = Json::array();
      while (true) {
        auto more = reader.next_element();
        if (!more) return more.error();
        if (!*more) return array;
        auto element = read_json_value<Json>(reader, last_key_wins);
        if (!element) return element;
        array.push_back(std::move(*element));
      }
    }
    case JsonKind::String: {
      auto text = reader.read_string();
      if (!text) return text.error();
      return Json(std::move(*text));
    }
    case JsonKind::Number: {
      auto number = reader.read_number();
      if (!number) return number.error();
      // The three forms map to the library's unsigned, signed and float numbers, so "-0" arrives
      // as a signed zero.
      switch (number->form) {
        case JsonNumber::Form::Unsigned:
          return Json(number->unsigned_value);
        case JsonNumber::Form::Negative:
          return Json(number->negative_value);
        case JsonNumber::Form::Float:
          return Json(number->float_value);
      }
      // Reached only if `form` holds none of the enumerators; the value is then null.
      return Json();
    }
    case JsonKind::Boolean: {
      auto value = reader.read_boolean();
      if (!value) return value.error();
      return Json(*value);
    }
    case JsonKind::Null:
      if (auto read = reader.read_null(); !read) return read.error();
      return Json();
  }
  return Json();
}

// These explicit instantiations match the extern declarations of the header, so the template body
// is compiled only here, for both key orders.
template JsonReadResult<nlohmann::json> read_json_value(StrictJsonReader&, bool);
template JsonReadResult<nlohmann::ordered_json> read_json_value(StrictJsonReader&, bool);

}  // namespace zarvo
