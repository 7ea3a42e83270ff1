// Writing the broker's files: owner-only (mode 0600) and flushed to stable storage, and replaced
// atomically through a ".tmp" sibling, so that a reader without the lock sees either the old or
// the new content and a crash never leaves a half-written file in place. No write goes through a
// symbolic link.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// Opens `path` for writing (created with mode 0600, truncated when present; a symbolic link at
// `path` fails to open), sets its mode to 0600 so that a file that existed with another mode is
// owner-only too, writes all bytes, flushes data and metadata to stable storage and closes it.
// The first failure is AppInfraError::Io; the file is closed in every case.
AppResult<void> write_owner_only(const std::filesystem::path& path, std::string_view bytes);

// "<path>.tmp": the sibling through which `path` is rewritten.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Points of write_file_atomically where a test stands in for a racing process or a crash.
struct AtomicWriteSeams {
  // After whatever stood at the sibling's name was removed, before the sibling is created.
  std::function<void()> before_create;
  // After the sibling is written and flushed, before the rename.
  std::function<void()> before_rename;
};

// Writes `bytes` to the ".tmp" sibling and renames it over `path`. Whatever a crashed writer left
// at the sibling is removed first, and the sibling is then created afresh and exclusively, never
// following a link: what appears at its name between the removal and the creation (a link
// planted there, say) is removed again, a few times at most, and otherwise fails the write. So no
// existing file and no link target is ever written, truncated or given a new mode. The sibling is
// written as write_owner_only does. On failure (AppInfraError::Io) the target keeps its previous
// content and the sibling is removed; a sibling that cannot be created is named in the message
// ("broker-audit.json.tmp is not a regular file"). Missing directories are not created.
AppResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      const AtomicWriteSeams& seams = {});

}  // namespace zarvo
