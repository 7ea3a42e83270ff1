// Fuzzes the strict JSON reader and the records read with it. For any text: the pull reader
// accepts exactly the texts that nlohmann's parser accepts (below the nesting limit, and but for
// nlohmann's byte order mark and NUL quirks) and reads the same values from them; every refusal, of
// the reader or of a record, stands at a line and column inside the text; and a grants or audit
// file that parses, written back, parses again into the same record.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/audit_file.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/recording_settings_file.h"
#include "cli/authorization_records.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/json_error_position.h"
#include "strict_json/json_record.h"

namespace zarvo {
namespace {

using Json = nlohmann::json;

// Reads the value at the reader's position into a DOM; a repeated key keeps its last value, as
// nlohmann's parser does.
JsonReadResult<Json> read_value(StrictJsonReader& reader) {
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
        auto member = read_value(reader);
        if (!member) return member.error();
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
        auto element = read_value(reader);
        if (!element) return element.error();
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
      switch (number->form) {
        case JsonNumber::Form::Unsigned:
          return Json(number->unsigned_value);
        case JsonNumber::Form::Negative:
          return Json(number->negative_value);
        case JsonNumber::Form::Float:
          return Json(number->float_value);
      }
      return Json();
    }
    case JsonKind::Boolean: {
      auto value = reader.read_boolean();
      if (!value) return value.error();
      return Json(*value);
    }
    case JsonKind::Null: {
      if (auto null = reader.read_null(); !null) return null.error();
      return Json(nullptr);
    }
  }
  return Json();
}

template <class Parse, class Serialize>
void check_round_trip(std::string_view text, Parse parse, Serialize serialize,
                      std::string_view what) {
  const auto parsed = parse(text);
  if (!parsed) {
    fuzz::check_json_error_position(parsed.error(), text, what);
    return;
  }
  const auto written = serialize(*parsed);
  fuzz::check(written.has_value(), "an accepted record can be written back", text, what);
  const auto reread = parse(*written);
  fuzz::check(reread.has_value() && *reread == *parsed,
              "a record written back reads as the same record", text,
              std::string(what) + "\n" + *written);
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);

  auto ours = strict_json::read_document<Json>(
      text, [](StrictJsonReader& reader, Json& value) -> JsonReadResult<void> {
        auto read = read_value(reader);
        if (!read) return read.error();
        value = std::move(*read);
        return {};
      });
  const Json theirs = Json::parse(text, nullptr, false);
  if (ours) {
    fuzz::check(!theirs.is_discarded(), "what the reader accepts is JSON", text);
    fuzz::check(*ours == theirs, "the reader reads the values nlohmann reads", text,
                ours->dump() + "\n" + theirs.dump());
  } else {
    fuzz::check_json_error_position(ours.error(), text, "document");
    // nlohmann skips a leading byte order mark and reads a NUL byte between tokens as the end.
    const bool bom = text.starts_with("\xEF\xBB\xBF");
    const bool nul = text.find('\0') != std::string_view::npos;
    if (ours.error().message != "recursion limit exceeded" && !bom && !nul) {
      fuzz::check(theirs.is_discarded(), "what the reader refuses is not JSON", text,
                  ours.error().to_string());
    }
  }

  check_round_trip(text, parse_grant_file, serialize_grant_file, "grants file");
  check_round_trip(text, parse_audit_file, serialize_audit_file, "audit file");
  if (auto settings = parse_recording_settings_file(text); !settings) {
    fuzz::check_json_error_position(settings.error(), text, "recording settings");
  }
  if (auto response = parse_authorization_response(text); !response) {
    fuzz::check_json_error_position(response.error(), text, "authorization response");
  }
  return 0;
}
