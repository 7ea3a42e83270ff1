// The audit file broker-audit.json: one event per audited request, oldest first, at most 500.
// This file holds its records, how they are read, repaired and written, and which events an
// append drops once the file is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/client_identity.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo {

inline constexpr std::string_view kAuditFileName = "broker-audit.json";
inline constexpr std::string_view kAuditCorruptFileName = "broker-audit.json.corrupt";
inline constexpr std::string_view kAuditLockFileName = "broker-audit.lock";
inline constexpr std::size_t kAuditEventLimit = 500;

struct BrokerAuditEvent {
  std::string tool_identity;             // the client's display label
  std::string normalized_tool_identity;  // the client's normalized label
  BrokerClientIdentitySource identity_source = BrokerClientIdentitySource::Defaulted;
  std::string command_type;  // the request kind, such as "search"
  std::uint64_t timestamp_unix_ms = 0;
  std::uint32_t result_count = 0;
  std::string scope_class;  // "all_retained_history", "time_scoped" or "none"
  std::optional<std::string> grant_id;
  std::optional<std::string> outcome;  // "success", "scope_rejected" or "denied"

  friend bool operator==(const BrokerAuditEvent&, const BrokerAuditEvent&) = default;
};

struct BrokerAuditFile {
  std::uint32_t schema_version = 1;
  std::vector<BrokerAuditEvent> events;  // oldest first

  friend bool operator==(const BrokerAuditFile&, const BrokerAuditFile&) = default;
};

// Parses the file's text as written, without repair; an empty text is an error like any other
// that does not parse.
JsonReadResult<BrokerAuditFile> parse_audit_file(std::string_view text);

// Schema version 0 becomes 1; an event whose normalized identity is exactly empty gets the
// normalized label of its tool identity ("zarvo cli" when nothing is left).
void repair_audit_file(BrokerAuditFile& file);

// Pretty JSON with every event's nine keys in order and no final newline; AppInfraError::Json
// when a text is not UTF-8.
AppResult<std::string> serialize_audit_file(const BrokerAuditFile& file);

// Brings the list down to the limit after an append; the last event, the one appended, is never
// dropped. The oldest "denied" events go first; if that is not enough, the oldest of the rest.
// The kept events keep their order.
void drop_excess_audit_events(std::vector<BrokerAuditEvent>& events);

}  // namespace zarvo
