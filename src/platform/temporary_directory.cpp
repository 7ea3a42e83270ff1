// Looking up the temporary directory.
#include "platform/temporary_directory.h"

#include <cstdlib>

namespace zarvo::platform {

std::filesystem::path temporary_directory(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::optional<std::string> tmpdir;
  // An injected lookup stands in for the environment entirely: when it yields nothing, std::getenv
  // is never consulted.
  if (getenv) {
    tmpdir = getenv("TMPDIR");
  } else if (const char* value = std::getenv("TMPDIR"); value != nullptr) {
    tmpdir = value;
  }
  if (tmpdir) return *tmpdir;
  // No other directory is tried before this fallback.
  return "/tmp";
}

}  // namespace zarvo::platform
