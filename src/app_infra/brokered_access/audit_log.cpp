// The audit append: lock, load (quarantining what cannot be read), append, drop, write, unlock.
#include "app_infra/brokered_access/audit_log.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app_infra/brokered_access/app_directories.h"
#include "app_infra/brokered_access/file_lock.h"
#include "app_infra/brokered_access/owner_only_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"

namespace zarvo {

namespace {

// Moves an unreadable audit file aside once: while a quarantined file exists it is kept, and the
// unreadable file is simply replaced by the next write. A failed move changes nothing.
void quarantine_unreadable(const std::filesystem::path& dir) {
  // A quarantined file whose status can be read is left alone, so only the first unreadable file
  // is preserved. The rename result is ignored on purpose: a failed move is not an error.
  const auto corrupt = dir / kAuditCorruptFileName;
  if (key_store::path_status_readable(corrupt)) return;
  static_cast<void>(std::rename((dir / kAuditFileName).c_str(), corrupt.c_str()));
}

// Called only while audit_result holds the audit lock. A load that fails with either an Io or a
// Json error leads to quarantine and a fresh file with no events, so the new event is still
// recorded.
AppResult<void> append_locked(const std::filesystem::path& dir, BrokerAuditEvent event) {
  auto loaded = load_audit_events(dir);
  if (!loaded) quarantine_unreadable(dir);
  BrokerAuditFile file = loaded ? std::move(*loaded) : BrokerAuditFile{};
  file.events.push_back(std::move(event));
  drop_excess_audit_events(file.events);
  auto text = serialize_audit_file(file);
  if (!text) return text.error();
  // Replaces the file with the whole serialized list rather than appending to it.
  return write_file_atomically(dir / kAuditFileName, *text);
}

}  // namespace

// A missing file gives BrokerAuditFile{}, which is schema version 1 with no events. An unreadable
// or unparsable file is an error, which the caller handles.
AppResult<BrokerAuditFile> load_audit_events(const std::filesystem::path& dir) {
  const auto path = dir / kAuditFileName;
  if (!key_store::path_status_readable(path)) return BrokerAuditFile{};
  auto text = key_store::read_text_file(path, key_store::kJsonFileMaxBytes);
  if (!text) return text.error();
  auto file = parse_audit_file(*text);
  if (!file) return AppInfraError::Json(file.error().to_string());
  repair_audit_file(*file);
  return std::move(*file);
}

std::string_view audit_scope_class(const std::optional<BrokerGrant>& grant) {
  if (!grant) return "none";
  return grant->scope.is_all_retained_history() ? "all_retained_history" : "time_scoped";
}

AppResult<void> audit_result(const std::filesystem::path& dir,
                             const std::optional<BrokerGrant>& grant,
                             const BrokerClientIdentity& identity, std::string_view command_type,
                             std::uint32_t result_count, std::string_view outcome,
                             const BrokerClock& clock) {
  // The timestamp stays 0 here and is set only after the lock is acquired, so events written in
  // turn are stamped in the order they take the lock.
  BrokerAuditEvent event{
      .tool_identity = identity.label,
      .normalized_tool_identity = identity.normalized_label,
      .identity_source = identity.source,
      .command_type = std::string(command_type),
      .result_count = result_count,
      .scope_class = std::string(audit_scope_class(grant)),
      .grant_id = grant ? std::optional<std::string>(grant->id) : std::nullopt,
      .outcome = std::string(outcome),
  };
  // The directory must exist before the lock file inside it can be opened.
  if (auto created = create_app_config_dir(dir); !created) return created.error();
  auto lock = BrokerFileLock::acquire(dir / kAuditLockFileName);
  if (!lock) return lock.error();
  event.timestamp_unix_ms = current_unix_ms(clock);
  auto appended = append_locked(dir, std::move(event));
  // The lock is released whether or not the append succeeded. An append failure is reported ahead
  // of a release failure.
  auto released = lock->release();
  if (!appended) return appended;
  return released;
}

}  // namespace zarvo
