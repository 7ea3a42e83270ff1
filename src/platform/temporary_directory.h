// The process's temporary directory as the platform names it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zarvo::platform {

// TMPDIR when it is set, otherwise the per-user temporary directory the system reports (none on
// Linux), otherwise /tmp. `getenv` is injectable for tests; nothing is created or examined.
std::filesystem::path temporary_directory(
    const std::function<std::optional<std::string>(const char*)>& getenv = {});

}  // namespace zarvo::platform
