// The grants file's read-modify-writes. Each locked step re-reads the file and re-tests its rule
// on the fresh content, because another process may have rewritten it while this one waited.
#include "app_infra/brokered_access/grant_store.h"

#include <algorithm>
#include <utility>

#include "app_infra/brokered_access/app_directories.h"
#include "app_infra/brokered_access/file_lock.h"
#include "app_infra/brokered_access/owner_only_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"

namespace zarvo {

namespace {

// Runs `change(file)` on the freshly read and pruned grants under the lock; `change` returns
// whether it changed anything that must be written. The pruned file is written first when
// pruning dropped a grant, and a failure of that write stops the operation.
template <class Change>
AppResult<bool> rewrite_locked(const std::filesystem::path& dir, const BrokerClock& clock,
                               Change change) {
  // The lock file lives in this directory, so the directory must exist before the lock can be
  // taken.
  if (auto created = create_app_config_dir(dir); !created) return created.error();
  auto lock = BrokerFileLock::acquire(dir / kGrantsLockFileName);
  if (!lock) return lock.error();
  // The locked work runs in a lambda so that every return path, error or not, reaches the release
  // below.
  auto changed = [&]() -> AppResult<bool> {
    auto file = read_grants_file(dir);
    if (!file) return file.error();
    // Pruning is saved even when `change` later reports nothing to write, so dead grants are not
    // carried into the next read.
    if (prune_dead_grants(file->grants, current_unix_ms(clock))) {
      if (auto saved = save_grants_locked(dir, *file); !saved) return saved.error();
    }
    if (!change(*file)) return false;
    if (auto saved = save_grants_locked(dir, *file); !saved) return saved.error();
    return true;
  }();
  auto released = lock->release();
  // A failure of the locked work wins over a failure to release. A release failure is reported
  // only after a successful write, which then stays on disk.
  if (!changed) return changed;
  if (!released) return released.error();
  return changed;
}

}  // namespace

AppResult<BrokerGrantFile> read_grants_file(const std::filesystem::path& dir) {
  const auto path = dir / kGrantsFileName;
  // A file whose metadata cannot be read, a missing file included, is treated as an empty grants
  // file rather than as an error.
  if (!key_store::path_status_readable(path)) return BrokerGrantFile{};
  auto text = key_store::read_text_file(path, key_store::kJsonFileMaxBytes);
  if (!text) return text.error();
  if (is_blank_label(*text)) return BrokerGrantFile{};
  auto file = parse_grant_file(*text);
  if (!file) return AppInfraError::Json(file.error().to_string());
  // The file is repaired but not pruned; pruning needs a clock, which load_grants and
  // rewrite_locked supply.
  repair_grant_file(*file);
  return std::move(*file);
}

AppResult<BrokerGrantFile> load_grants(const std::filesystem::path& dir, const BrokerClock& clock) {
  auto file = read_grants_file(dir);
  if (!file) return file;
  // Whether any grant was dropped is ignored here, because this path only reads and never writes.
  prune_dead_grants(file->grants, current_unix_ms(clock));
  return file;
}

AppResult<std::optional<BrokerGrant>> active_grant_for_identity(
    const std::filesystem::path& dir, const BrokerClientIdentity& identity,
    const BrokerClock& clock) {
  auto file = load_grants(dir, clock);
  if (!file) return file.error();
  // The clock is read again here, a moment after the reading used for pruning.
  return active_grants_for_identity(file->grants, identity.normalized_label,
                                    current_unix_ms(clock));
}

AppResult<BrokerAuthStatus> auth_status_for_config(const std::filesystem::path& dir,
                                                   const BrokerClientIdentity& identity,
                                                   const BrokerClock& clock) {
  auto grant = active_grant_for_identity(dir, identity, clock);
  if (!grant) return grant.error();
  // One active grant is enough, and authorization is required only when there is none.
  if (*grant) return BrokerAuthStatus{std::nullopt, 1, false};
  return BrokerAuthStatus{std::string(kAuthorizationRequiredMessage), 0, true};
}

AppResult<void> touch_last_used(const std::filesystem::path& dir, std::string_view normalized_label,
                                const BrokerClock& clock) {
  // The clock is read once, so the unlocked check and the locked rewrite test against the same
  // instant, and every grant touched gets that value.
  const std::uint64_t touched_at = current_unix_ms(clock);
  // With a last use at 1,000,000 ms and a touch at 4,700,000 ms, the gap is 3,700,000, which is
  // above the hour, so the grant is stale. A last use later than the touch saturates to 0 and is
  // never stale.
  const auto stale = [&](const BrokerGrant& grant) {
    return grant_matches_label(grant, normalized_label) &&
           saturating_sub(touched_at, grant.last_used_at_unix_ms) > kGrantTouchIntervalMs;
  };
  auto file = load_grants(dir, clock);
  if (!file) return file.error();
  // This unlocked check skips the lock and the write when no grant needs touching.
  if (std::none_of(file->grants.begin(), file->grants.end(), stale)) return {};
  auto rewritten = rewrite_locked(dir, clock, [&](BrokerGrantFile& fresh) {
    bool changed = false;
    for (auto& grant : fresh.grants) {
      // Staleness is tested again on the fresh content, so a grant that another process refreshed
      // meanwhile is left as it is.
      if (!stale(grant)) continue;
      grant.last_used_at_unix_ms = touched_at;
      changed = true;
    }
    return changed;
  });
  // Whether anything was written does not matter to the caller.
  if (!rewritten) return rewritten.error();
  return {};
}

AppResult<bool> set_client_blocked(const std::filesystem::path& dir, std::string_view label,
                                   bool blocked, const BrokerClock& clock) {
  const auto normalized = normalize_client_label(label);
  // A label that normalizes to nothing changes nothing, so no lock is taken and no file is
  // touched.
  if (!normalized) return false;
  return rewrite_locked(dir, clock, [&](BrokerGrantFile& fresh) {
    // The time is read under the lock, after any wait, so the stamps record when the change was
    // actually made.
    const std::uint64_t now = current_unix_ms(clock);
    bool changed = false;
    for (auto& grant : fresh.grants) {
      // Grants already in the requested state are skipped, so true means at least one grant really
      // changed.
      if (grant.blocked == blocked || !grant_matches_label(grant, *normalized)) continue;
      grant.blocked = blocked;
      if (blocked) {
        grant.blocked_at_unix_ms = now;
      } else {
        grant.blocked_at_unix_ms.reset();
        grant.last_used_at_unix_ms = now;
      }
      changed = true;
    }
    return changed;
  });
}

AppResult<void> save_grants_locked(const std::filesystem::path& dir, const BrokerGrantFile& file) {
  auto text = serialize_grant_file(file);
  if (!text) return text.error();
  // The text goes through the ".tmp" sibling and a rename, which is what lets unlocked readers
  // never see a half-written file.
  return write_file_atomically(dir / kGrantsFileName, *text);
}

}  // namespace zarvo
