// The identity file capture-index.json that names a capture index: its exact written form, its
// strict reading, and its creation when missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/capture_index_key_store/random_hex.h"

namespace zarvo::key_store {

struct CaptureIndexIdentity {
  std::string index_id;
  std::uint32_t encryption_schema_version = 1;
  std::string app_id;

  friend bool operator==(const CaptureIndexIdentity&, const CaptureIndexIdentity&) = default;
};

// Two-space indented JSON object with the keys in declared order and no final newline.
AppResult<std::string> serialize_identity(const CaptureIndexIdentity& identity);

// Reads an object with all three keys (other keys ignored, a repeated key refused) or a
// three-element array of the values in key order. Failures are AppInfraError::Json.
AppResult<CaptureIndexIdentity> parse_identity(std::string_view text);

// Reads the identity file, or creates it (and its directory) with a fresh index id.
AppResult<CaptureIndexIdentity> load_or_create_identity(const std::filesystem::path& path);
AppResult<CaptureIndexIdentity> load_or_create_identity(const std::filesystem::path& path,
                                                        const RandomBytes& random);

// The index id names a key file and a keychain account, so it must be one plain file-name
// component: not empty, not "." or "..", without "/" or NUL.
AppResult<void> check_index_id(std::string_view index_id);

}  // namespace zarvo::key_store
