// Hands a link to the desktop, the way the system's opener tool does: the opener program runs with
// the link as its only argument and is waited for. On Linux the desktop's opener is xdg-open.
#pragma once

#include <boost/system/result.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace zarvo::platform {

inline constexpr std::string_view kDesktopOpenerProgram = "xdg-open";

class UrlOpener {
 public:
  // The opener program at `program`, run as given (no search path, no shell). A bare name, which
  // names no directory, is never run: it is missing, not a program of the current directory.
  explicit UrlOpener(std::filesystem::path program) : program_(std::move(program)) {}

  // The desktop's opener found on `search_path` (the value of PATH, or the system default path
  // when absent), as a shell would find it. When it is on no directory of the path, the bare name
  // is kept and running it fails as a missing program.
  static UrlOpener desktop(std::optional<std::string_view> search_path);

  const std::filesystem::path& program() const { return program_; }

  // Runs the opener with `url` as its only argument and blocks until it ends. The opener reads
  // /dev/null and writes only to this process's standard error (its standard output is sent
  // there too), so it can neither take input meant for this program nor mix into its output.
  // A failure to start or wait for it is the error; any end, success or not, is the output.
  boost::system::result<ChildProcessOutput, ChildProcessError> open(const std::string& url) const;

 private:
  std::filesystem::path program_;
};

// The first `name` on the colon-separated `search_path` that is a regular file this process may
// execute; an empty entry means the current directory. Nothing when there is none.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name,
                                                         std::string_view search_path);

}  // namespace zarvo::platform
