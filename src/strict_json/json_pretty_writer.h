// The writer of the JSON files kept beside the desktop app: two-space indentation, one member per
// line, ": " between key and value, members in insertion order, no newline after the last line.
// Strings are written as UTF-8; only the quotation mark, the backslash and control characters
// below U+0020 are escaped.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <nlohmann/json.hpp>
#include <string>

namespace zarvo::strict_json {

struct JsonWriteError {
  std::string message;  // the JSON library's text
};

template <class T>
using JsonWriteResult = boost::system::result<T, JsonWriteError>;

[[noreturn]] void throw_exception_from_error(const JsonWriteError& error,
                                             const boost::source_location& location);

// Fails on a string that is not valid UTF-8.
JsonWriteResult<std::string> write_pretty_json(const nlohmann::ordered_json& value);

}  // namespace zarvo::strict_json
