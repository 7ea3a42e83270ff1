// The key directory store: one file per index, named after the index id with ".key", used in
// place of every keychain when a key directory is configured.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app_infra/capture_index_key_store/key_store_adapter.h"

namespace zarvo::key_store {

// The largest key file read. Keys made here are 64 bytes; a key the desktop app or a person wrote
// may be another text, so the cap leaves room far past any passphrase.
inline constexpr std::uint64_t kKeyFileMaxBytes = 4096;

class FileCaptureIndexKeyStoreAdapter final : public CaptureIndexKeyStoreAdapter {
 public:
  explicit FileCaptureIndexKeyStoreAdapter(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Creates the directory when missing. The key is the file's whole text, not trimmed; a blank
  // file is an error, and so is anything but a regular file of at most kKeyFileMaxBytes bytes.
  AppResult<std::optional<std::string>> load_key(std::string_view account) override;
  // Writes the key, without a newline, to a file readable by its owner only.
  AppResult<void> store_key(std::string_view account, std::string_view key) override;

 private:
  AppResult<std::filesystem::path> key_path(std::string_view account) const;

  std::filesystem::path dir_;
};

}  // namespace zarvo::key_store
