// Writes a small /bin/sh script that tests run in place of a system tool.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace zarvo::testing {

// Writes "#!/bin/sh" and `body` to `path`, makes it executable, and returns the path.
inline std::filesystem::path write_executable_script(const std::filesystem::path& path,
                                                     const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace zarvo::testing
