// Appending to the audit file. Every append is a read-modify-write of the whole file under the
// exclusive lock on broker-audit.lock, so concurrent processes append in turn and lose nothing;
// the lock is independent of the grants lock and is never held together with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/audit_file.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grants_file.h"

namespace zarvo {

// The repaired content of broker-audit.json in `dir`. A file whose metadata cannot be read gives
// schema version 1 without events. Reading fails with AppInfraError::Io, parsing (an empty or
// blank file included) with AppInfraError::Json.
AppResult<BrokerAuditFile> load_audit_events(const std::filesystem::path& dir);

// "none" without a grant, else "all_retained_history" or "time_scoped" by the grant's scope.
std::string_view audit_scope_class(const std::optional<BrokerGrant>& grant);

// Appends one event for a request made by `identity` under `grant` (or for lack of one), stamped
// with the current time, and rewrites the file within the limit of 500 events. An unreadable file
// is moved to broker-audit.json.corrupt when nothing is there yet (and otherwise overwritten),
// and the log starts afresh. Directory, lock, serialization and write failures are returned.
AppResult<void> audit_result(const std::filesystem::path& dir,
                             const std::optional<BrokerGrant>& grant,
                             const BrokerClientIdentity& identity, std::string_view command_type,
                             std::uint32_t result_count, std::string_view outcome,
                             const BrokerClock& clock);

}  // namespace zarvo
