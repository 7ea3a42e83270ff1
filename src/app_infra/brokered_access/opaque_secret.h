// The per-installation signing secret of opaque result ids and speaker handles:
// broker-opaque-secret.bin in the app configuration directory. It is created once, under the
// grants lock, and never rewritten once complete, so readers that take no lock never see it change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/capture_index_key_store/random_hex.h"

namespace zarvo {

inline constexpr std::string_view kOpaqueSecretFileName = "broker-opaque-secret.bin";
// A file shorter than this is replaced; a longer one is used whole.
inline constexpr std::size_t kOpaqueSecretMinBytes = 32;
// A longer file is refused: the secret is hashed for every id signed or checked, and the secrets
// written here are 32 bytes.
inline constexpr std::size_t kOpaqueSecretMaxBytes = 4096;

using OpaqueSecret = std::vector<std::uint8_t>;

// The secret's bytes. When the file is missing or shorter than 32 bytes, or a symbolic link is at
// its path, 32 bytes are drawn from `random` and written owner-only to a file of its own renamed
// into place (a link is replaced, never written through), under broker-grants.lock and after
// checking again under it, so that processes racing to create it all end with the one secret the
// first of them wrote. A file that exists but cannot be read, is not a regular file or is longer
// than kOpaqueSecretMaxBytes is an error and is never replaced. Failures are AppInfraError::Io.
AppResult<OpaqueSecret> load_or_create_opaque_secret(const std::filesystem::path& app_config_dir);
AppResult<OpaqueSecret> load_or_create_opaque_secret(const std::filesystem::path& app_config_dir,
                                                     const key_store::RandomBytes& random);

}  // namespace zarvo
