// File operations of key resolution and the key directory, each failing as AppInfraError::Io
// with the system's text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo::key_store {

// True when the path's status can be read (symbolic links followed); any failure counts as absent.
bool path_status_readable(const std::filesystem::path& path);

// The size of the file at `path`, following symbolic links.
AppResult<std::uint64_t> stat_size(const std::filesystem::path& path);

// Creates `dir` with every missing parent (0777 before the umask); an existing directory is fine.
AppResult<void> create_dir_all(const std::filesystem::path& dir);

// The whole file as text; content that is not UTF-8 is an I/O error.
AppResult<std::string> read_text_file(const std::filesystem::path& path);

// Writes `content` to `path`, creating the file with `mode` (before the umask) or truncating it.
AppResult<void> write_file_replacing(const std::filesystem::path& path, std::string_view content,
                                     mode_t mode);

}  // namespace zarvo::key_store
