// File operations of key resolution, the key directory and the broker's files, each failing as
// AppInfraError::Io with the system's text.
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

// The cap on the settings and records files that the program and the desktop app write as JSON
// (grants, audit, recording settings, identity). A full audit file of 500 events is about 300 KB
// (540 KB with every label escaped), and 10,000 grants with the longest labels are about 6 MB.
inline constexpr std::uint64_t kJsonFileMaxBytes = std::uint64_t{16} << 20;

// The refusal of whatever is not a regular file (a device, a FIFO, a directory, a symbolic link
// where none is followed) at `path`, naming the file.
AppInfraError not_a_regular_file(const std::filesystem::path& path);

// The refusal of a file at `path` that belongs to another user, naming the file.
AppInfraError not_owned_by_this_user(const std::filesystem::path& path);

// Whether the last component of the path may be a symbolic link.
enum class FinalLink { Follow, Refuse };

// The whole content of the regular file at `path`, when it holds at most `max_bytes` bytes. The
// file is opened without blocking (a FIFO never waits for a writer) and checked on the open
// descriptor, so that a device, a FIFO, a directory or a larger file is refused before a byte is
// read, with a message that names the file. Every failure is AppInfraError::Io. With
// FinalLink::Refuse a symbolic link at `path` fails to open.
AppResult<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                         FinalLink final_link = FinalLink::Follow);

// read_regular_file as text; content that is not UTF-8 is an I/O error.
AppResult<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Writes `content` to `path`, creating the file with `mode` (before the umask) or truncating it. A
// symbolic link at `path` fails to open, so that neither its target nor a missing one is written.
AppResult<void> write_file_replacing(const std::filesystem::path& path, std::string_view content,
                                     mode_t mode);

}  // namespace zarvo::key_store
