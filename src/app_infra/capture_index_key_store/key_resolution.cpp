// Key resolution over the identity file, the database's state and the chosen key store.
#include "app_infra/capture_index_key_store/key_resolution.h"

#include <cstdlib>

#include "app_infra/capture_index_key_store/file_key_store_adapter.h"
#include "app_infra/capture_index_key_store/identity_file.h"
#include "app_infra/capture_index_key_store/key_store_files.h"
#include "app_infra/capture_index_key_store/owner_migrating_adapter.h"
#include "app_infra/capture_index_key_store/plaintext_database.h"
#include "app_infra/capture_index_key_store/platform_keychain_key_store_adapter.h"
#include "app_infra/capture_index_key_store/reader_fallback_adapter.h"
#include "app_infra/capture_index_key_store/shared_group_keychain_adapter.h"
#include "text/utf8_validity.h"

namespace zarvo::key_store {

namespace {

// An unencrypted database of at most this size, claimed by an identity file, is an empty leftover
// and is removed so that the encrypted index can be created in its place.
constexpr std::uint64_t kDisposablePlaintextSize = 4096;

// Absent also covers a small plaintext database that was just removed; only Encrypted requires an
// existing key.
enum class DatabaseState { Absent, Encrypted };

// Used when a plaintext database is larger than kDisposablePlaintextSize; such a file is refused,
// never deleted.
AppInfraError plaintext_refusal() {
  return AppInfraError::CaptureIndexEncryption(
      "plaintext capture index database exists for an encrypted identity");
}

// A small plaintext database is kept when its write-ahead log may hold commits not yet in it.
AppInfraError plaintext_wal_refusal() {
  return AppInfraError::CaptureIndexEncryption(
      "plaintext capture index database exists for an encrypted identity and its write-ahead "
      "log still holds data");
}

// The write-ahead log may hold committed pages that are not yet in the database file.
bool wal_is_non_empty(const std::filesystem::path& db_path) {
  // A missing -wal file, or one whose stat fails, counts as empty, since a failed stat_size holds
  // no value.
  auto size = stat_size(sidecar_path(db_path, "-wal"));
  return size && *size > 0;
}

}  // namespace

// Unset parts keep their defaults; with the variable unset, key_dir stays empty and the keychains
// are chosen later.
KeyResolutionEnvironment KeyResolutionEnvironment::from_current_process() {
  KeyResolutionEnvironment environment;
  // The path is taken as given and is not checked to exist; the file store creates it on first
  // use.
  if (const char* dir = std::getenv("ZARVO_CAPTURE_INDEX_KEY_DIR");
      dir != nullptr && text::is_valid_utf8(dir)) {
    environment.key_dir = std::filesystem::path(dir);
  }
  environment.group_keychain = platform::system_group_keychain();
  environment.security_tool = std::filesystem::path(kSecurityToolPath);
  environment.random = system_random_bytes();
  return environment;
}

AppResult<ResolvedCaptureIndexKey> resolve_capture_index_database_key_for_current_process(
    const std::filesystem::path& save_dir, const std::filesystem::path& db_path,
    CaptureIndexKeyRole role) {
  return resolve_capture_index_database_key_for_current_process(
      save_dir, db_path, role, KeyResolutionEnvironment::from_current_process());
}

AppResult<ResolvedCaptureIndexKey> resolve_capture_index_database_key_for_current_process(
    const std::filesystem::path& save_dir, const std::filesystem::path& db_path,
    CaptureIndexKeyRole role, const KeyResolutionEnvironment& environment) {
  // owner_store keeps the owner wrapper's own type so that finish can ask it about a pending
  // account. It stays null for readers and whenever a key directory is set; in that case the file
  // store is the only store.
  std::shared_ptr<CaptureIndexKeyStoreAdapter> store;
  std::shared_ptr<OwnerMigratingAdapter> owner_store;
  if (environment.key_dir) {
    store = std::make_shared<FileCaptureIndexKeyStoreAdapter>(*environment.key_dir);
  } else {
    auto shared_group = std::make_shared<SharedGroupKeychainAdapter>(environment.group_keychain);
    auto older =
        std::make_shared<PlatformKeychainCaptureIndexKeyStoreAdapter>(environment.security_tool);
    if (role == CaptureIndexKeyRole::Owner) {
      owner_store = std::make_shared<OwnerMigratingAdapter>(shared_group, older);
      store = owner_store;
    } else {
      store = std::make_shared<ReaderFallbackAdapter>(shared_group, older);
    }
  }

  // The identity always lives in save_dir/db, wherever db_path points.
  const std::filesystem::path identity_path = save_dir / "db" / "capture-index.json";
  const bool identity_exists = path_status_readable(identity_path);
  DatabaseState database = DatabaseState::Absent;
  // The database is classified before the identity is touched, so that a plaintext database with
  // no identity file is used unkeyed and no identity file is created.
  if (path_status_readable(db_path)) {
    auto plaintext = is_plaintext_sqlite_database(db_path);
    if (!plaintext) return plaintext.error();
    if (*plaintext) {
      // With no identity, the plaintext database is opened without a key and nothing is written.
      if (!identity_exists) return ResolvedCaptureIndexKey();
      auto size = stat_size(db_path);
      if (!size) return size.error();
      // For example, a 4096-byte plaintext file with an empty or missing -wal is removed, while a
      // 4097-byte file is refused.
      if (*size > kDisposablePlaintextSize) return plaintext_refusal();
      if (wal_is_non_empty(db_path)) return plaintext_wal_refusal();
      // After removal the state stays Absent, so a fresh key is made below.
      if (auto removed = remove_database_files(db_path); !removed) return removed.error();
    } else {
      database = DatabaseState::Encrypted;
    }
  }
  // Checked before load_or_create_identity, so no new identity, and with it no new key, is made
  // for an existing encrypted database.
  if (database == DatabaseState::Encrypted && !identity_exists) {
    return AppInfraError::CaptureIndexEncryption(
        "capture index database exists but capture-index.json is missing");
  }

  // Creation happens only when the database is absent or was just removed; the branches above
  // return in the other cases.
  auto identity = load_or_create_identity(identity_path, environment.random);
  if (!identity) return identity.error();
  const std::string& account = identity->index_id;
  // A read identity file can carry any id, and that id becomes a file name or keychain account, so
  // it is checked here for every store.
  if (auto checked = check_index_id(account); !checked) return checked.error();

  // finish runs only after the store has answered, so has_pending_account is asked after the load
  // or store. The action copies owner_store, which keeps the adapter alive until the action runs.
  const auto finish = [&](std::string key) {
    std::function<void()> after_open;
    if (owner_store && owner_store->has_pending_account()) {
      after_open = [owner_store] { owner_store->delete_old_item_after_open(); };
    }
    return ResolvedCaptureIndexKey(CaptureIndexDatabaseKey(std::move(key)), std::move(after_open));
  };

  auto loaded = store->load_key(account);
  if (!loaded) return loaded.error();
  // A stored key is used even when no database exists, so a database created again gets the same
  // key.
  if (*loaded) return finish(std::move(**loaded));
  // No key is generated for an encrypted database, because a new one could not open it; the store
  // chooses the message.
  if (database == DatabaseState::Encrypted) return store->missing_key_error(account);

  // The key is stored before it is returned, so a key that could not be saved is never handed out.
  std::string key = random_hex(32, environment.random);
  if (auto stored = store->store_key(account, key); !stored) return stored.error();
  return finish(std::move(key));
}

}  // namespace zarvo::key_store
