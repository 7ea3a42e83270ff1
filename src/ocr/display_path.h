// How the recognition unit shows a file-system path in a message.
#pragma once

#include <filesystem>
#include <string>

#include "text/utf8_decode.h"

namespace zarvo {

// The path as text; bytes that are not well-formed UTF-8 are replaced.
inline std::string display_path(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

}  // namespace zarvo
