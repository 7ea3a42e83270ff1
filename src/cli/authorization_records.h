// The records of CLI Access, the desktop app's approval channel: the request this program writes
// as one line of compact JSON, and the response it reads back as one line.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_error.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo {

// Who asks: the client's display label and the name of its identity source.
struct AuthorizationClient {
  std::string label;
  std::string source;  // "explicit", "env", "inferred" or "defaulted"

  friend bool operator==(const AuthorizationClient&, const AuthorizationClient&) = default;
};

// The scopes asked for, by their wire names ("lastDay", "last7Days", "allRetained").
struct AuthorizationScope {
  std::string minimum;    // the narrowest scope that would do
  std::string preferred;  // the scope asked for

  friend bool operator==(const AuthorizationScope&, const AuthorizationScope&) = default;
};

struct AuthorizationRequest {
  std::uint32_t schema_version = 1;
  std::string request_id;  // a UUID version 4, lowercase and hyphenated; the same on a resend
  AuthorizationClient client;
  std::string command;  // the data command's name, or "access request"
  AuthorizationScope scope;
  std::string created_at;  // authorization_created_at of the time the request was built

  friend bool operator==(const AuthorizationRequest&, const AuthorizationRequest&) = default;
};

// The grant an approval created or found; the app has already stored it in the grants file.
struct AuthorizationGrant {
  std::string id;
  std::string client_label;
  std::string scope;  // a wire scope name, or any text the app sends
  bool created = false;

  friend bool operator==(const AuthorizationGrant&, const AuthorizationGrant&) = default;
};

struct AuthorizationResponse {
  std::uint32_t schema_version = 0;  // required, not examined
  std::string request_id;
  std::string decision;  // acted upon: "approved", "denied", "blocked"
  std::optional<std::string> reason;
  std::optional<AuthorizationGrant> grant;

  friend bool operator==(const AuthorizationResponse&, const AuthorizationResponse&) = default;
};

// The request as compact JSON (no blanks, no line break), keys in the order schemaVersion,
// requestId, client {label, source}, command, scope {minimum, preferred}, createdAt. A text that is
// not UTF-8 fails with `output_serialization_failed` and the JSON writer's text.
CliResult<std::string> authorization_request_json(const AuthorizationRequest& request);

// Reads one response line. Keys may come in any order and unknown keys are skipped; a key given
// twice, a missing required key (all four of a grant are required) or a value of the wrong type
// fails the whole line. A missing or null `reason` or `grant` is none.
JsonReadResult<AuthorizationResponse> parse_authorization_response(std::string_view line);

// `time` in UTC as "YYYY-MM-DDTHH:MM:SS", the fraction of a second only when it is not zero (to
// the nanosecond, without trailing zeros), then "Z"; "1970-01-01T00:00:00Z" for a time whose year
// RFC 3339 cannot write.
std::string authorization_created_at(std::chrono::system_clock::time_point time);

// The 36-character lowercase text of a UUID version 4 made from 16 random bytes: the version and
// variant bits are set over them.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);

// A fresh request id from the system's cryptographic random source.
std::string new_authorization_request_id();

}  // namespace zarvo
