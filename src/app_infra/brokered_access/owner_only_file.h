// Writing the broker's files: owner-only (mode 0600) and flushed to stable storage, and replaced
// atomically through a ".tmp" sibling, so that a reader without the lock sees either the old or
// the new content and a crash never leaves a half-written file in place.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// Opens `path` for writing (created with mode 0600, truncated when present), sets its mode to 0600
// so that a file that existed with another mode is owner-only too, writes all bytes, flushes data
// and metadata to stable storage and closes it. The first failure is AppInfraError::Io; the file
// is closed in every case.
AppResult<void> write_owner_only(const std::filesystem::path& path, std::string_view bytes);

// "<path>.tmp": the sibling through which `path` is rewritten.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes `bytes` to the ".tmp" sibling with write_owner_only and renames it over `path`. Whatever
// a crashed writer left at the sibling is removed first, so that a leftover read-only file or a
// symbolic link can neither block the write nor redirect it. On failure (AppInfraError::Io) the
// target keeps its previous content and the sibling may remain. Missing directories are not
// created. `before_rename`, when given, runs between the write and the rename.
AppResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      const std::function<void()>& before_rename = {});

}  // namespace zarvo
