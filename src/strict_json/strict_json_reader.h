// A pull reader over one JSON text that reports every error with its line and column, and lets
// the caller see each object key as it comes, so that a duplicate key can be refused.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarvo {

// A JSON error: what went wrong, and where (line from 1, column = bytes read on that line).
struct JsonReadError {
  JsonReadError() = default;
  // Three arguments, so that a lone text never converts into an error.
  JsonReadError(std::string message_text, std::size_t line_number, std::size_t column_number)
      : message(std::move(message_text)), line(line_number), column(column_number) {}

  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  // "<message> at line <line> column <column>".
  std::string to_string() const;
};

template <class T>
using JsonReadResult = boost::system::result<T, JsonReadError>;

[[noreturn]] void throw_exception_from_error(const JsonReadError& error,
                                             const boost::source_location& location);

enum class JsonKind { Object, Array, String, Number, Boolean, Null };

// A JSON number as written: an integer without fraction or exponent keeps its exact value.
struct JsonNumber {
  enum class Form { Unsigned, Negative, Float };
  Form form = Form::Unsigned;
  std::uint64_t unsigned_value = 0;  // Form::Unsigned
  std::int64_t negative_value = 0;   // Form::Negative ("-0" included)
  double float_value = 0;            // Form::Float, and integers too large for 64 bits
};

class StrictJsonReader {
 public:
  // Objects and arrays may nest this deep; deeper input is refused rather than recursed into.
  static constexpr std::size_t kMaxDepth = 128;
  // The message of the error for a value nested deeper than that.
  static constexpr std::string_view kTooDeepMessage = "recursion limit exceeded";

  explicit StrictJsonReader(std::string_view text) : text_(text) {}

  // Skips whitespace and tells the kind of the next value without reading it. Each read_* and
  // begin_* call below reads a value of the kind that peek_value() has just reported.
  JsonReadResult<JsonKind> peek_value();

  JsonReadResult<std::string> read_string();
  JsonReadResult<JsonNumber> read_number();
  JsonReadResult<bool> read_boolean();
  JsonReadResult<void> read_null();
  // Reads (and checks) any value, nested ones included, and drops it.
  JsonReadResult<void> skip_value();
  // Skips any value checking its syntax alone, without recursion: nesting of any depth, numbers
  // of any size and escapes of lone surrogates pass. For a value that is kept as text and read
  // in full later; the memory it takes grows by one bit per level of nesting.
  JsonReadResult<void> skip_value_syntax();

  // Consumes "{". Then next_key() gives each key with its ":" consumed, or no key at the "}".
  JsonReadResult<void> begin_object();
  JsonReadResult<std::optional<std::string>> next_key();
  // Consumes the "}" that must follow the members read so far ("expected value" otherwise), for
  // an object that holds exactly one member, such as an enum variant written as {"name": ...}.
  JsonReadResult<void> close_object();
  // Consumes "[". Then next_element() is true before each element and false at the "]".
  JsonReadResult<void> begin_array();
  JsonReadResult<bool> next_element();

  // Succeeds when nothing but whitespace is left.
  JsonReadResult<void> finish();

  // How many bytes of the text have been read: after peek_value(), where the next value begins;
  // after reading or skipping it, where it ends.
  std::size_t offset() const { return pos_; }

  // An error at the current position.
  JsonReadError error(std::string message) const;
  // An error that includes the next, offending, byte.
  JsonReadError error_at_next(std::string message) const;

 private:
  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  char next_byte() const { return text_[pos_]; }
  JsonReadResult<void> enter();
  void leave();
  JsonReadResult<void> read_literal(std::string_view literal);
  JsonReadResult<std::uint32_t> read_hex4();
  JsonReadResult<void> append_escape(std::string& out);
  // The text of the number that starts here, its syntax checked; the value is not read.
  JsonReadResult<std::string_view> scan_number();
  JsonReadResult<void> skip_string_syntax();
  JsonReadResult<void> skip_scalar_syntax(JsonKind kind);
  JsonReadError error_at(std::size_t pos, std::string message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // True until the innermost open object or array has begun its first member.
  bool first_in_container_ = true;
};

}  // namespace zarvo
