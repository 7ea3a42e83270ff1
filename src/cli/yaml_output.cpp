// The YAML writer. yaml-cpp lays out the document; this file decides which strings must be quoted,
// because yaml-cpp leaves plain many strings that a reader resolves to another type ("yes", "1.5",
// "2024-05-01"). Quoted strings are double-quoted with escapes, so multi-line text and control
// characters read back exactly.
#include "cli/yaml_output.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

#include "cli/utf8_check.h"
#include "text/utf8_step.h"

namespace zarvo {
namespace {

// Plain scalars that a YAML 1.1 or 1.2 reader resolves to null, a boolean, an integer (any base,
// underscores, sexagesimal), a float (.inf, .nan, exponents, the 1.1 forms such as "1.2.3" and
// "."), a timestamp, or the 1.1 merge and value keys. The patterns err on the side of quoting.
const RE2& resolvable_scalar() {
  static const RE2 pattern(
      "(?i:~|null|y|n|yes|no|true|false|on|off)"
      "|<<|="
      "|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?0[bBoOxX][0-9a-fA-F_]*"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_.]*([eE][-+]?[0-9]+)?"
      "|[-+]?\\.(?i:inf|nan)"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt \\t].*)?",
      RE2::Quiet);
  return pattern;
}

constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

// Code points that yaml-cpp's double-quoted writer leaves literal although a reader would not keep
// them: DEL is not printable, and U+2028 and U+2029 are line breaks to a YAML 1.1 reader, which
// folds them. Only escaping all non-ASCII text of the string reaches them.
bool needs_non_ascii_escapes(std::string_view text) {
  for (std::string_view sequence : {"\x7F", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (text.find(sequence) != std::string_view::npos) return true;
  }
  return false;
}

bool has_unsafe_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // C1 controls (U+0080 to U+009F, where U+0085 is a 1.1 line break) and the byte order mark.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  // U+FEFF (a byte order mark) and U+FFFE and U+FFFF, which are not printable.
  for (std::string_view sequence : {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    if (text.find(sequence) != std::string_view::npos) return true;
  }
  return needs_non_ascii_escapes(text);
}

// The first Unicode noncharacter (U+FDD0 to U+FDEF, and the last two code points of every plane)
// in well-formed UTF-8 text. yaml-cpp replaces these by U+FFFD in every quoted style, so a string
// that must be quoted and holds one cannot be written exactly.
std::optional<char32_t> first_noncharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Step step = text::utf8_step(text, i);
    const char32_t code = step.scalar;
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) return code;
    i += step.length;
  }
  return std::nullopt;
}

// Checks every key and string of a tree already known to be UTF-8.
std::optional<std::string> unwritable_text(const nlohmann::ordered_json& value) {
  const auto check = [](const std::string& text) -> std::optional<std::string> {
    if (yaml_plain_scalar_allowed(text)) return std::nullopt;
    const auto code = first_noncharacter(text);
    if (!code) return std::nullopt;
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*code));
    return std::string("the YAML writer cannot write the noncharacter ") + name +
           " in a quoted string";
  };
  if (value.is_string()) return check(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& item : value) {
      if (auto error = unwritable_text(item)) return error;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (auto error = check(key)) return error;
      if (auto error = unwritable_text(item)) return error;
    }
  }
  return std::nullopt;
}

// The JSON writer's shortest text of a finite double, with a fraction added before a bare
// exponent ("1e+21" becomes "1.0e+21"): a YAML 1.1 float needs the dot.
std::string float_text(double value) {
  std::string text = nlohmann::ordered_json(value).dump();
  const auto exponent = text.find_first_of("eE");
  if (exponent != std::string::npos && text.find('.') == std::string::npos) {
    text.insert(exponent, ".0");
  }
  return text;
}

void emit_string(YAML::Emitter& out, const std::string& text) {
  if (yaml_plain_scalar_allowed(text)) {
    out << text;
  } else if (needs_non_ascii_escapes(text)) {
    out << YAML::EscapeNonAscii << YAML::DoubleQuoted << text;
  } else {
    out << YAML::DoubleQuoted << text;
  }
}

void emit_value(YAML::Emitter& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      out << YAML::Null;
      break;
    case nlohmann::json::value_t::boolean:
      out << value.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
      out << value.get<std::int64_t>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      out << value.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float: {
      // Like the JSON writer, a value without a finite number is null.
      const double number = value.get<double>();
      if (std::isfinite(number)) {
        out << float_text(number);
      } else {
        out << YAML::Null;
      }
      break;
    }
    case nlohmann::json::value_t::string:
      emit_string(out, value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      // Empty collections take the one-line flow form: a block collection cannot be empty.
      if (value.empty()) out << YAML::Flow;
      out << YAML::BeginSeq;
      for (const auto& item : value) emit_value(out, item);
      out << YAML::EndSeq;
      break;
    case nlohmann::json::value_t::object:
      if (value.empty()) out << YAML::Flow;
      out << YAML::BeginMap;
      for (const auto& [key, item] : value.items()) {
        out << YAML::Key;
        emit_string(out, key);
        out << YAML::Value;
        emit_value(out, item);
      }
      out << YAML::EndMap;
      break;
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;  // refused by tree_text_error before emitting
  }
}

}  // namespace

bool yaml_plain_scalar_allowed(std::string_view text) {
  if (text.empty()) return false;
  if (kIndicators.find(text.front()) != std::string_view::npos) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  // Document markers at the start of a line.
  if (text.starts_with("---") || text.starts_with("...")) return false;
  // A mapping value indicator or a comment inside the text.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) {
    return false;
  }
  if (has_unsafe_character(text)) return false;
  return !RE2::FullMatch(re2::StringPiece(text.data(), text.size()), resolvable_scalar());
}

CliResult<std::string> write_yaml(const nlohmann::ordered_json& value) {
  if (auto error = tree_text_error(value)) return output_serialization_error(std::move(*error));
  if (auto error = unwritable_text(value)) return output_serialization_error(std::move(*error));
  try {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    emit_value(out, value);
    if (!out.good()) return output_serialization_error(out.GetLastError());
    std::string text = out.c_str();
    text += '\n';
    return text;
  } catch (const std::exception& error) {
    return output_serialization_error(error.what());
  }
}

}  // namespace zarvo
