// Finding the capture index key for a save directory: the identity file, the handling of an
// unencrypted database, the choice of key store, and a new key when no database exists yet.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app_infra/app_infra_error.h"
#include "app_infra/capture_index_key_store/capture_index_key.h"
#include "app_infra/capture_index_key_store/random_hex.h"
#include "platform/group_keychain.h"

namespace zarvo::key_store {

// Everything resolution takes from outside the save directory, so that tests can supply it.
struct KeyResolutionEnvironment {
  // The key directory that replaces every keychain (ZARVO_CAPTURE_INDEX_KEY_DIR).
  std::optional<std::filesystem::path> key_dir;
  std::shared_ptr<platform::GroupKeychain> group_keychain;
  std::filesystem::path security_tool;
  RandomBytes random;

  // The real process: its environment, the system keychain, the system security tool and the
  // system random source. A key directory variable that is not valid UTF-8 counts as unset.
  static KeyResolutionEnvironment from_current_process();
};

// Resolves the key of the database `db_path` below `save_dir` for `role`. It blocks while it
// reads files and while the key stores answer. It may write the identity file, delete a small
// unencrypted database that an identity file claims, and store a new key when no database
// exists; none of that is undone when a later step fails.
AppResult<ResolvedCaptureIndexKey> resolve_capture_index_database_key_for_current_process(
    const std::filesystem::path& save_dir, const std::filesystem::path& db_path,
    CaptureIndexKeyRole role);
AppResult<ResolvedCaptureIndexKey> resolve_capture_index_database_key_for_current_process(
    const std::filesystem::path& save_dir, const std::filesystem::path& db_path,
    CaptureIndexKeyRole role, const KeyResolutionEnvironment& environment);

}  // namespace zarvo::key_store
