// Records read from JSON text: an object whose declared keys appear at most once each (unknown
// keys are skipped) or an array of the values in declared order. A record type describes its
// fields once, in a table of keys, absence rules and value readers:
//
//   constexpr std::array<RecordField<Settings>, 1> kFields = {{
//       {"saveDirectory", WhenAbsent::Fail, into<&Settings::save_directory, read_text>},
//   }};
//   read_record_document(text, "struct Settings", kFields);
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "strict_json/json_value_readers.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo::strict_json {

// What a missing key, or a missing element of the array form, means for a field.
enum class WhenAbsent {
  Fail,                // "missing field `key`"; in the array form "invalid length ..."
  UseDefault,          // the record keeps the field's default, in both forms
  UseDefaultInObject,  // an object may leave the key out; the array form must carry the element
};

template <class Record>
struct RecordField {
  std::string_view key;
  WhenAbsent when_absent = WhenAbsent::Fail;
  // Reads the field's value at the reader's position into the record.
  JsonReadResult<void> (*read)(StrictJsonReader& reader, Record& record) = nullptr;
};

// A field reader that stores the value read by `Read` in `Member`.
template <auto Member, auto Read, class Record>
JsonReadResult<void> into(StrictJsonReader& reader, Record& record) {
  auto value = Read(reader);
  if (!value) return value.error();
  record.*Member = std::move(*value);
  return {};
}

// Error texts of record reading.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "invalid length 0, expected struct X with 1 element".
std::string invalid_length(std::size_t found, std::string_view expected, std::size_t fields);

// Reads one record at the reader's position. `expected` names the record in type and length
// errors ("struct BrokerGrant"). Any value other than an object or an array is an "invalid type"
// error. Fields not set by the text keep the values `record` came with.
template <class Record, std::size_t N>
JsonReadResult<void> read_record(StrictJsonReader& reader, std::string_view expected,
                                 const std::array<RecordField<Record>, N>& fields, Record& record) {
  auto kind = reader.peek_value();
  if (!kind) return kind.error();
  if (*kind == JsonKind::Object) {
    if (auto begun = reader.begin_object(); !begun) return begun;
    std::array<bool, N> seen{};
    while (true) {
      auto key = reader.next_key();
      if (!key) return key.error();
      if (!*key) break;
      std::size_t index = 0;
      while (index < N && fields[index].key != **key) ++index;
      if (index == N) {
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      if (seen[index]) return reader.error(duplicate_field(**key));
      seen[index] = true;
      if (auto read = fields[index].read(reader, record); !read) return read;
    }
    for (std::size_t index = 0; index < N; ++index) {
      if (!seen[index] && fields[index].when_absent == WhenAbsent::Fail) {
        return reader.error(missing_field(fields[index].key));
      }
    }
    return {};
  }
  if (*kind != JsonKind::Array) return invalid_type(reader, *kind, expected);
  if (auto begun = reader.begin_array(); !begun) return begun;
  bool ended = false;
  for (std::size_t index = 0; index < N; ++index) {
    if (!ended) {
      auto more = reader.next_element();
      if (!more) return more.error();
      ended = !*more;
    }
    if (!ended) {
      if (auto read = fields[index].read(reader, record); !read) return read;
    } else if (fields[index].when_absent != WhenAbsent::UseDefault) {
      return reader.error(invalid_length(index, expected, N));
    }
  }
  if (ended) return {};
  auto more = reader.next_element();
  if (!more) return more.error();
  if (*more) return reader.error("trailing characters");
  return {};
}

// read_record into a record that starts from its defaults.
template <class Record, std::size_t N>
JsonReadResult<Record> read_new_record(StrictJsonReader& reader, std::string_view expected,
                                       const std::array<RecordField<Record>, N>& fields) {
  Record record{};
  if (auto read = read_record(reader, expected, fields, record); !read) return read.error();
  return record;
}

// Reads a whole text as one value with `read(reader, value)`, starting from a default value;
// nothing but white space may follow it.
template <class T, class Read>
JsonReadResult<T> read_document(std::string_view text, Read read) {
  StrictJsonReader reader(text);
  T value{};
  if (auto read_value = read(reader, value); !read_value) return read_value.error();
  if (auto finished = reader.finish(); !finished) return finished.error();
  return value;
}

// A whole text that holds one record.
template <class Record, std::size_t N>
JsonReadResult<Record> read_record_document(std::string_view text, std::string_view expected,
                                            const std::array<RecordField<Record>, N>& fields) {
  return read_document<Record>(text, [&](StrictJsonReader& reader, Record& record) {
    return read_record(reader, expected, fields, record);
  });
}

}  // namespace zarvo::strict_json
