// The strict JSON pull reader: RFC 8259 syntax only (no comments, no trailing commas, no leading
// zeros), strings checked for UTF-8 and decoded, numbers kept exact where they are integers.
#include "strict_json/strict_json_reader.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "text/utf8_encode.h"
#include "text/utf8_step.h"

namespace zarvo {

namespace {

// Only the ASCII digits 0 to 9 count, whatever the locale, which is all that JSON numbers and the
// checks below allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a number that the float parser found out of range is too small (it then reads as 0)
// rather than too large: its decimal magnitude (digits before the point, less leading zeros after
// it, plus the exponent) is not positive.
bool underflows(std::string_view number) {
  // Called only for text that scan_number() accepted, so a digit always follows the optional
  // minus, and a digit follows the exponent mark and its sign.
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long magnitude = 0;
  // A leading 0 is the only digit before the point, so only the zeros after the point count:
  // "0.0001" gives magnitude -3. Otherwise each integer digit adds one: "123.4" gives 3.
  if (number[i] == '0') {
    ++i;
    if (i < number.size() && number[i] == '.') {
      ++i;
      while (i < number.size() && number[i] == '0') {
        --magnitude;
        ++i;
      }
    }
  } else {
    while (i < number.size() && is_digit(number[i])) {
      ++magnitude;
      ++i;
    }
  }
  const std::size_t e = number.find_first_of("eE");
  if (e == std::string_view::npos) return magnitude <= 0;
  std::size_t j = e + 1;
  const bool negative = number[j] == '-';
  if (number[j] == '-' || number[j] == '+') ++j;
  long long exponent = 0;
  // Stopping once the exponent passes a billion keeps the sum from overflowing; a number that
  // large decides the sign alone.
  for (; j < number.size() && exponent < 1'000'000'000; ++j)
    exponent = exponent * 10 + (number[j] - '0');
  // Example: "0.0001e-400" gives -3 - 400 = -403, so it underflows and reads as 0. "1e400" gives 1
  // + 400 = 401, so it is too large.
  return magnitude + (negative ? -exponent : exponent) <= 0;
}

}  // namespace

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// boost::system::result calls this through argument-dependent lookup when value() is taken from a
// result that holds an error, so an unchecked error surfaces as a logic_error with its message and
// position.
void throw_exception_from_error(const JsonReadError& error, const boost::source_location&) {
  throw std::logic_error("unchecked JSON error: " + error.to_string());
}

// Counts newlines before `pos` from the start of the text on each call, so building an error costs
// time linear in the offset; only failures pay it. Example: for "a\nbc" and pos 3, line is 2 and
// column is 1.
JsonReadError StrictJsonReader::error_at(std::size_t pos, std::string message) const {
  JsonReadError out{std::move(message), 1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text_[i] == '\n') {
      ++out.line;
      line_start = i + 1;
    }
  }
  out.column = pos - line_start;
  return out;
}

JsonReadError StrictJsonReader::error(std::string message) const {
  return error_at(pos_, std::move(message));
}

// One past the current byte, so the column counts the offending byte itself: for "[x" with pos_ at
// 1, the column is 2. At the end of the text there is no such byte, and the position stays put.
JsonReadError StrictJsonReader::error_at_next(std::string message) const {
  return error_at(at_end() ? pos_ : pos_ + 1, std::move(message));
}

void StrictJsonReader::skip_whitespace() {
  while (!at_end()) {
    const char c = next_byte();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

// Only the first byte is looked at: "tx" is reported as a boolean, and the read that follows fails
// on the literal. Nothing is consumed but whitespace.
JsonReadResult<JsonKind> StrictJsonReader::peek_value() {
  skip_whitespace();
  if (at_end()) return error("EOF while parsing a value");
  const char c = next_byte();
  switch (c) {
    case '{':
      return JsonKind::Object;
    case '[':
      return JsonKind::Array;
    case '"':
      return JsonKind::String;
    case 't':
    case 'f':
      return JsonKind::Boolean;
    case 'n':
      return JsonKind::Null;
    default:
      if (c == '-' || is_digit(c)) return JsonKind::Number;
      return error_at_next("expected value");
  }
}

// Builds the value most significant digit first: "00e9" gives 0xE9. Each digit is consumed only
// after it is accepted, so an error stands before the bad digit.
JsonReadResult<std::uint32_t> StrictJsonReader::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return error("EOF while parsing a string");
    const char c = next_byte();
    std::uint32_t digit;
    if (is_digit(c)) {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return error_at_next("invalid escape");
    }
    value = value * 16 + digit;
    ++pos_;
  }
  return value;
}

// Called with pos_ just past the backslash. The escaped byte is consumed before the switch, so
// "invalid escape" stands right after it.
JsonReadResult<void> StrictJsonReader::append_escape(std::string& out) {
  if (at_end()) return error("EOF while parsing a string");
  const char c = next_byte();
  ++pos_;
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return error("invalid escape");
  }
  auto high = read_hex4();
  if (!high) return high.error();
  std::uint32_t cp = *high;
  // A low surrogate may only follow a high one, which the branch below reads as a pair; arriving
  // here first, it is refused.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (text_.substr(pos_, 2) != "\\u") return error("lone leading surrogate in hex escape");
    pos_ += 2;
    auto low = read_hex4();
    if (!low) return low.error();
    if (*low < 0xDC00 || *low > 0xDFFF) return error("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  text::append_utf8(out, cp);
  return {};
}

JsonReadResult<std::string> StrictJsonReader::read_string() {
  ++pos_;  // the opening quote, seen by peek_value()
  std::string out;
  while (true) {
    if (at_end()) return error("EOF while parsing a string");
    // Unsigned, so bytes from 0x80 up compare above the ASCII limits below instead of as negative
    // values.
    const auto c = static_cast<unsigned char>(next_byte());
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (auto escaped = append_escape(out); !escaped) return escaped.error();
    } else if (c < 0x20) {
      return error_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
    } else {
      // A multi-byte sequence is checked whole and copied unchanged, so the output stays
      // well-formed UTF-8.
      const text::Utf8Step step = text::utf8_step(text_, pos_);
      if (!step.valid) return error_at_next("invalid UTF-8 in string");
      out.append(text_.substr(pos_, step.length));
      pos_ += step.length;
    }
  }
}

// Returns a view into the input text, valid as long as that text. Example errors: "01" fails with
// "invalid number" at the 1, "-" at the end with EOF, and "1.x" with "invalid number" at the x.
JsonReadResult<std::string_view> StrictJsonReader::scan_number() {
  const std::size_t start = pos_;
  if (next_byte() == '-') ++pos_;
  const auto digits = [&] {
    std::size_t count = 0;
    for (; !at_end() && is_digit(next_byte()); ++pos_) ++count;
    return count;
  };
  if (at_end()) return error("EOF while parsing a value");
  // A leading zero must stand alone, because RFC 8259 forbids leading zeros.
  if (next_byte() == '0') {
    ++pos_;
    if (!at_end() && is_digit(next_byte())) return error_at_next("invalid number");
  } else if (digits() == 0) {
    return error_at_next("invalid number");
  }
  if (!at_end() && next_byte() == '.') {
    ++pos_;
    if (digits() == 0)
      return at_end() ? error("EOF while parsing a value") : error_at_next("invalid number");
  }
  if (!at_end() && (next_byte() == 'e' || next_byte() == 'E')) {
    ++pos_;
    if (!at_end() && (next_byte() == '+' || next_byte() == '-')) ++pos_;
    if (digits() == 0)
      return at_end() ? error("EOF while parsing a value") : error_at_next("invalid number");
  }
  return text_.substr(start, pos_ - start);
}

JsonReadResult<JsonNumber> StrictJsonReader::read_number() {
  const auto scanned = scan_number();
  if (!scanned) return scanned.error();
  const std::string_view text = *scanned;
  const bool negative = text.front() == '-';
  const bool is_float = text.find_first_of(".eE") != std::string_view::npos;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  JsonNumber number;
  // An integer is first tried as an exact 64-bit value; when from_chars reports overflow, as for
  // "18446744073709551616" (2^64), it falls through to the float path. "-0" parses as int64 0 and
  // stays Negative.
  if (!is_float) {
    if (negative) {
      if (std::from_chars(first, last, number.negative_value).ec == std::errc()) {
        number.form = JsonNumber::Form::Negative;
        return number;
      }
    } else if (std::from_chars(first, last, number.unsigned_value).ec == std::errc()) {
      number.form = JsonNumber::Form::Unsigned;
      return number;
    }
  }
  // Fractions, exponents and integers beyond 64 bits are read as 64-bit floats.
  number.form = JsonNumber::Form::Float;
  const auto parsed = std::from_chars(first, last, number.float_value);
  // from_chars reports out of range both for overflow and for underflow; underflows() tells them
  // apart. Underflow gives a zero that keeps the sign, overflow an error.
  if (parsed.ec == std::errc::result_out_of_range) {
    if (!underflows(text)) return error("number out of range");
    number.float_value = negative ? -0.0 : 0.0;
  }
  return number;
}

JsonReadResult<void> StrictJsonReader::read_literal(std::string_view literal) {
  for (const char expected : literal) {
    if (at_end()) return error("EOF while parsing a value");
    if (next_byte() != expected) return error_at_next("expected ident");
    ++pos_;
  }
  return {};
}

JsonReadResult<bool> StrictJsonReader::read_boolean() {
  // The first byte picks the literal and read_literal checks every byte, so "fals" fails with EOF
  // and "tru3" with "expected ident".
  const bool value = next_byte() == 't';
  if (auto read = read_literal(value ? "true" : "false"); !read) return read.error();
  return value;
}

JsonReadResult<void> StrictJsonReader::read_null() { return read_literal("null"); }

JsonReadResult<void> StrictJsonReader::enter() {
  // Checked before the bracket is consumed, so at most kMaxDepth containers can be open: the 129th
  // nested bracket is refused, and the error includes that bracket.
  if (depth_ == kMaxDepth) return error_at_next(std::string(kTooDeepMessage));
  ++depth_;
  ++pos_;
  first_in_container_ = true;
  return {};
}

// Consumes the closing bracket that next_key, next_element or close_object found.
void StrictJsonReader::leave() {
  --depth_;
  ++pos_;
  // The closed container was itself a member of its parent, so the parent's first member is past.
  first_in_container_ = false;
}

JsonReadResult<void> StrictJsonReader::begin_object() { return enter(); }
JsonReadResult<void> StrictJsonReader::begin_array() { return enter(); }

JsonReadResult<std::optional<std::string>> StrictJsonReader::next_key() {
  skip_whitespace();
  if (at_end()) return error("EOF while parsing an object");
  // Checked before the comma rule, so "{}" ends at once and a "}" right after a member closes the
  // object.
  if (next_byte() == '}') {
    leave();
    return std::optional<std::string>();
  }
  if (!first_in_container_) {
    if (next_byte() != ',') return error_at_next("expected `,` or `}`");
    ++pos_;
    skip_whitespace();
    if (at_end()) return error("EOF while parsing a value");
    // Refuses "{"a":1,}", which RFC 8259 does not allow.
    if (next_byte() == '}') return error_at_next("trailing comma");
  }
  first_in_container_ = false;
  if (next_byte() != '"') return error_at_next("key must be a string");
  auto key = read_string();
  if (!key) return key.error();
  skip_whitespace();
  if (at_end()) return error("EOF while parsing an object");
  if (next_byte() != ':') return error_at_next("expected `:`");
  // Whitespace after the colon is left for the peek_value() that starts reading the member's
  // value.
  ++pos_;
  return std::optional<std::string>(std::move(*key));
}

JsonReadResult<void> StrictJsonReader::close_object() {
  skip_whitespace();
  if (at_end()) return error("EOF while parsing an object");
  // The error stands at the current byte, without counting it, unlike the other syntax errors
  // here.
  if (next_byte() != '}') return error("expected value");
  leave();
  return {};
}

JsonReadResult<bool> StrictJsonReader::next_element() {
  skip_whitespace();
  if (at_end()) return error("EOF while parsing a list");
  if (next_byte() == ']') {
    leave();
    return false;
  }
  if (!first_in_container_) {
    if (next_byte() != ',') return error_at_next("expected `,` or `]`");
    ++pos_;
    skip_whitespace();
    if (at_end()) return error("EOF while parsing a value");
    if (next_byte() == ']') return error_at_next("trailing comma");
  }
  first_in_container_ = false;
  return true;
}

// Recursive, one call per level; enter() caps the depth at kMaxDepth, which bounds the stack.
JsonReadResult<void> StrictJsonReader::skip_value() {
  auto kind = peek_value();
  if (!kind) return kind.error();
  switch (*kind) {
    case JsonKind::Object: {
      // A failed begin is already a JsonReadResult<void>, so it is returned as it is.
      if (auto begun = begin_object(); !begun) return begun;
      while (true) {
        auto key = next_key();
        if (!key) return key.error();
        if (!*key) return {};
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
    }
    case JsonKind::Array: {
      if (auto begun = begin_array(); !begun) return begun;
      while (true) {
        auto more = next_element();
        if (!more) return more.error();
        if (!*more) return {};
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
    }
    case JsonKind::String: {
      auto text = read_string();
      if (!text) return text.error();
      return {};
    }
    case JsonKind::Number: {
      auto number = read_number();
      if (!number) return number.error();
      return {};
    }
    case JsonKind::Boolean: {
      auto value = read_boolean();
      if (!value) return value.error();
      return {};
    }
    case JsonKind::Null:
      return read_null();
  }
  return {};
}

JsonReadResult<void> StrictJsonReader::skip_string_syntax() {
  ++pos_;  // the opening quote, seen by peek_value()
  while (true) {
    if (at_end()) return error("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(next_byte());
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) return error("EOF while parsing a string");
      const char escaped = next_byte();
      ++pos_;
      if (escaped == 'u') {
        if (auto hex = read_hex4(); !hex) return hex.error();
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return error("invalid escape");
      }
    } else if (c < 0x20) {
      return error_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    } else if (c < 0x80) {
      ++pos_;
    } else {
      const text::Utf8Step step = text::utf8_step(text_, pos_);
      if (!step.valid) return error_at_next("invalid UTF-8 in string");
      pos_ += step.length;
    }
  }
}

// Expects the kind just reported by peek_value(); the default case stands for Null, since
// containers never reach here. scan_number checks syntax without converting, so numbers of any
// size pass.
JsonReadResult<void> StrictJsonReader::skip_scalar_syntax(JsonKind kind) {
  switch (kind) {
    case JsonKind::String:
      return skip_string_syntax();
    case JsonKind::Number: {
      auto number = scan_number();
      if (!number) return number.error();
      return {};
    }
    case JsonKind::Boolean:
      return read_literal(next_byte() == 't' ? "true" : "false");
    default:
      return read_null();
  }
}

// Keeps its own stack instead of recursing and never touches depth_ or first_in_container_, so
// nesting past kMaxDepth is accepted. Example "[[1],2]": push, push, skip 1, close one, comma,
// skip 2, close the last, and the stack is empty.
JsonReadResult<void> StrictJsonReader::skip_value_syntax() {
  // The containers open inside the value, innermost last: true for an object.
  std::vector<bool> open;
  for (;;) {
    auto kind = peek_value();
    if (!kind) return kind.error();
    bool first = false;  // just inside an opening bracket
    if (*kind == JsonKind::Object || *kind == JsonKind::Array) {
      open.push_back(*kind == JsonKind::Object);
      ++pos_;
      first = true;
    } else if (auto skipped = skip_scalar_syntax(*kind); !skipped) {
      return skipped.error();
    }
    // Close what ends here, then stop before the next member's value.
    for (;;) {
      // The value is whole once no container is left open; a lone scalar returns here on the first
      // pass.
      if (open.empty()) return {};
      const bool object = open.back();
      const char close = object ? '}' : ']';
      skip_whitespace();
      if (at_end())
        return error(object ? "EOF while parsing an object" : "EOF while parsing a list");
      // A closed container is a member of its parent, so the parent's next member needs a comma:
      // first becomes false.
      if (next_byte() == close) {
        ++pos_;
        open.pop_back();
        first = false;
        continue;
      }
      // Just inside an opening bracket, the first member needs no comma; "[]" and "{}" were closed
      // above.
      if (!first) {
        if (next_byte() != ',')
          return error_at_next(object ? "expected `,` or `}`" : "expected `,` or `]`");
        ++pos_;
        skip_whitespace();
        if (at_end()) return error("EOF while parsing a value");
        if (next_byte() == close) return error_at_next("trailing comma");
      }
      // In an object, the key and colon are consumed here so that the outer loop's peek_value()
      // lands on the member's value.
      if (object) {
        if (next_byte() != '"') return error_at_next("key must be a string");
        if (auto key = skip_string_syntax(); !key) return key.error();
        skip_whitespace();
        if (at_end()) return error("EOF while parsing an object");
        if (next_byte() != ':') return error_at_next("expected `:`");
        ++pos_;
      }
      break;
    }
  }
}

JsonReadResult<void> StrictJsonReader::finish() {
  skip_whitespace();
  // Reports the first byte past the value that is not whitespace.
  if (!at_end()) return error_at_next("trailing characters");
  return {};
}

}  // namespace zarvo
