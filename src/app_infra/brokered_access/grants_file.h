// The grants file broker-grants.json: its records, how the desktop app's text is read and
// repaired, how it is written back, and the rules on grants that need no disk: when a grant is
// active or dead, and which grant belongs to a client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grant_scope.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo {

inline constexpr std::string_view kGrantsFileName = "broker-grants.json";
inline constexpr std::string_view kGrantsLockFileName = "broker-grants.lock";
// A grant not used for this long is dead, unless it is blocked.
inline constexpr std::uint64_t kGrantIdleLimitMs = 2'592'000'000;  // 30 days

struct BrokerGrant {
  std::string id;  // made by the desktop app; never validated, parsed or changed
  std::string label;
  std::string normalized_label = std::string(kDefaultClientNormalizedLabel);
  BrokerClientIdentitySource identity_source = BrokerClientIdentitySource::Defaulted;
  std::uint64_t created_at_unix_ms = 0;
  std::uint64_t last_used_at_unix_ms = 0;
  BrokerGrantScope scope;
  bool blocked = false;
  std::optional<std::uint64_t> blocked_at_unix_ms;

  friend bool operator==(const BrokerGrant&, const BrokerGrant&) = default;
};

struct BrokerGrantFile {
  std::uint32_t schema_version = 1;
  std::vector<BrokerGrant> grants;  // in file order

  friend bool operator==(const BrokerGrantFile&, const BrokerGrantFile&) = default;
};

// Parses the file's text as written, without repair. Unknown keys are skipped; a repeated key, a
// value of the wrong type, a number that is not a whole number in range, an unknown source or
// scope, or a missing `grants`, `id`, `label`, `createdAtUnixMs` or `scope` is an error. A record
// may also be an array of its values in declared order.
JsonReadResult<BrokerGrantFile> parse_grant_file(std::string_view text);

// Schema version 0 becomes 1; each label becomes its display label ("zarvo CLI" when blank); a
// blank normalized label is derived from the repaired label ("zarvo cli" when nothing is left).
void repair_grant_file(BrokerGrantFile& file);

// Pretty JSON with every grant's nine keys in order and no final newline; AppInfraError::Json
// when a text is not UTF-8.
AppResult<std::string> serialize_grant_file(const BrokerGrantFile& file);

// Not blocked and used less than 30 days before `now_ms`.
bool grant_is_active(const BrokerGrant& grant, std::uint64_t now_ms);

// Whether the grant belongs to the client with this normalized label: the same bytes once ASCII
// letters are folded to lowercase; no other case folding.
bool grant_matches_label(const BrokerGrant& grant, std::string_view normalized_label);

// Drops, in place, the grants that are neither blocked nor used within 30 days before `now_ms`;
// true when any was dropped.
bool prune_dead_grants(std::vector<BrokerGrant>& grants, std::uint64_t now_ms);

// The first grant in file order that is active at `now_ms` and belongs to the label.
std::optional<BrokerGrant> active_grants_for_identity(const std::vector<BrokerGrant>& grants,
                                                      std::string_view normalized_label,
                                                      std::uint64_t now_ms);

}  // namespace zarvo
