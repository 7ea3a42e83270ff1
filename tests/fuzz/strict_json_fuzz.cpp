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
#include "strict_json/json_value_builder.h"

namespace zarvo {
namespace {

using Json = nlohmann::json;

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
        // A repeated key keeps its last value, as nlohmann's parser does.
        auto read = read_json_value<Json>(reader, /*last_key_wins=*/true);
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
