// The grants file on disk. Readers never lock: they rely on the rename of every rewrite being
// atomic. Every read-modify-write runs under the exclusive lock on broker-grants.lock, taken
// before the re-read and held until after the rename. The locked sections are synchronous, so
// within one process the lock is never taken twice at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_auth_status.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grants_file.h"

namespace zarvo {

// Last use is refreshed only when it is more than this old.
inline constexpr std::uint64_t kGrantTouchIntervalMs = 3'600'000;  // one hour

// The repaired, unpruned content of broker-grants.json in `dir`. A file whose metadata cannot be
// read, or whose text is blank, reads as schema version 1 without grants. Reading fails with
// AppInfraError::Io (including text that is not UTF-8), parsing with AppInfraError::Json.
AppResult<BrokerGrantFile> read_grants_file(const std::filesystem::path& dir);

// read_grants_file with the dead grants dropped at the current time; nothing is written.
AppResult<BrokerGrantFile> load_grants(const std::filesystem::path& dir, const BrokerClock& clock);

// The client's first active grant at the current time, or nothing.
AppResult<std::optional<BrokerGrant>> active_grant_for_identity(
    const std::filesystem::path& dir, const BrokerClientIdentity& identity,
    const BrokerClock& clock);

// Authorization is required when the client has no active grant.
AppResult<BrokerAuthStatus> auth_status_for_config(const std::filesystem::path& dir,
                                                   const BrokerClientIdentity& identity,
                                                   const BrokerClock& clock);

// Sets the last use of the client's grants (blocked ones included) to the time of the call when
// it is more than an hour old, dropping dead grants in the same rewrite. Writes nothing, and takes
// no lock, when no grant of the client is that old. Callers ignore a failure.
AppResult<void> touch_last_used(const std::filesystem::path& dir, std::string_view normalized_label,
                                const BrokerClock& clock);

// Blocks (true) or unblocks (false) every grant of the client named by `label`; true when any
// grant changed. Blocking stamps the time; unblocking renews the last use so the grant is active
// again. A label that normalizes to nothing changes nothing and touches no file.
AppResult<bool> set_client_blocked(const std::filesystem::path& dir, std::string_view label,
                                   bool blocked, const BrokerClock& clock);

// Writes `file` to broker-grants.json in `dir` through its ".tmp" sibling; the caller holds the
// lock. Does not create `dir`.
AppResult<void> save_grants_locked(const std::filesystem::path& dir, const BrokerGrantFile& file);

}  // namespace zarvo
