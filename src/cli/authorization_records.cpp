// Writing and reading the CLI Access records. The request is built as an ordered JSON value and
// dumped compact; the response goes through the strict record reader, which refuses duplicate keys.
#include "cli/authorization_records.h"

#include <date/date.h>
#include <openssl/rand.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

#include "strict_json/json_record.h"
#include "strict_json/json_value_readers.h"

namespace zarvo {

namespace {

using strict_json::into;
using strict_json::nullable;
using strict_json::read_bool;
using strict_json::read_record;
using strict_json::read_text;
using strict_json::read_u32;
using strict_json::RecordField;
using strict_json::WhenAbsent;

// Written in place of any time whose year falls outside 0 to 9999, which the four-digit pattern
// below cannot express.
constexpr std::string_view kUnwritableCreatedAt = "1970-01-01T00:00:00Z";

// All four grant keys are required; `created` must be a JSON boolean.
constexpr std::array<RecordField<AuthorizationGrant>, 4> kGrantFields = {{
    {"id", WhenAbsent::Fail, into<&AuthorizationGrant::id, read_text>},
    {"clientLabel", WhenAbsent::Fail, into<&AuthorizationGrant::client_label, read_text>},
    {"scope", WhenAbsent::Fail, into<&AuthorizationGrant::scope, read_text>},
    {"created", WhenAbsent::Fail, into<&AuthorizationGrant::created, read_bool>},
}};

JsonReadResult<AuthorizationGrant> read_grant(StrictJsonReader& reader) {
  AuthorizationGrant grant;
  if (auto read = read_record(reader, "struct AuthorizationGrant", kGrantFields, grant); !read) {
    return read.error();
  }
  return grant;
}

// `reason` and `grant` may be absent or null and then keep their defaults. The other three keys
// are required.
constexpr std::array<RecordField<AuthorizationResponse>, 5> kResponseFields = {{
    {"schemaVersion", WhenAbsent::Fail, into<&AuthorizationResponse::schema_version, read_u32>},
    {"requestId", WhenAbsent::Fail, into<&AuthorizationResponse::request_id, read_text>},
    {"decision", WhenAbsent::Fail, into<&AuthorizationResponse::decision, read_text>},
    {"reason", WhenAbsent::UseDefault, into<&AuthorizationResponse::reason, nullable<read_text>>},
    {"grant", WhenAbsent::UseDefault, into<&AuthorizationResponse::grant, nullable<read_grant>>},
}};

}  // namespace

CliResult<std::string> authorization_request_json(const AuthorizationRequest& request) {
  // ordered_json keeps insertion order. The request always dumps as schemaVersion, requestId,
  // client, command, scope and createdAt, with client and scope keys likewise in the order set.
  nlohmann::ordered_json client = nlohmann::ordered_json::object();
  client["label"] = request.client.label;
  client["source"] = request.client.source;
  nlohmann::ordered_json scope = nlohmann::ordered_json::object();
  scope["minimum"] = request.scope.minimum;
  scope["preferred"] = request.scope.preferred;
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["schemaVersion"] = request.schema_version;
  value["requestId"] = request.request_id;
  value["client"] = std::move(client);
  value["command"] = request.command;
  value["scope"] = std::move(scope);
  value["createdAt"] = request.created_at;
  // dump throws on strings that are not valid UTF-8 under nlohmann's default error handling. That
  // becomes a serialization error, not an exception out of this function.
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return output_serialization_error(error.what());
  }
}

JsonReadResult<AuthorizationResponse> parse_authorization_response(std::string_view line) {
  return strict_json::read_document<AuthorizationResponse>(
      line, [](StrictJsonReader& reader, AuthorizationResponse& response) {
        return read_record(reader, "struct AuthorizationResponse", kResponseFields, response);
      });
}

std::string authorization_created_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // A clock finer than nanoseconds is truncated here.
  const auto instant = time_point_cast<nanoseconds>(time);
  // floor, not truncation, so an instant before the epoch falls on the previous day and the time
  // of day stays non-negative.
  const auto day = date::floor<date::days>(instant);
  const date::year_month_day ymd(day);
  if (ymd.year() < date::year(0) || ymd.year() > date::year(9999)) {
    return std::string(kUnwritableCreatedAt);
  }
  const date::hh_mm_ss<nanoseconds> clock_time(instant - day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock_time.hours().count()),
                static_cast<int>(clock_time.minutes().count()),
                static_cast<int>(clock_time.seconds().count()));
  std::string out = text;
  // Whole seconds get no fraction. Subseconds of 250000000 print as ".250000000" and are trimmed
  // to ".25", giving "...T12:00:00.25Z".
  if (const auto fraction = clock_time.subseconds().count(); fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
    std::string trimmed = digits;
    while (trimmed.back() == '0') trimmed.pop_back();
    out += trimmed;
  }
  return out + "Z";
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
  // Overwrites the high nibble of byte 6 and the top two bits of byte 8. The other 122 bits stay
  // as given.
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);  // version 4
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 36 characters, matching
    // the reserve.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[random[i] >> 4];
    out += kHex[random[i] & 0x0F];
  }
  return out;
}

std::string new_authorization_request_id() {
  std::array<std::uint8_t, 16> random{};
  // RAND_bytes returns 1 only on success. Any other value switches to the fallback, which
  // overwrites all 16 bytes.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    // The system's random device, which OpenSSL failed to reach only in a broken environment.
    std::random_device device;
    // Keeps the low 8 bits of each value the device returns.
    for (auto& byte : random) byte = static_cast<std::uint8_t>(device());
  }
  return uuid_v4_text(random);
}

}  // namespace zarvo
