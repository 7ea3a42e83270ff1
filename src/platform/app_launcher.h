// Starts the desktop app by its bundle identifier, the way the system's `open -b` does, for the one
// launch that an approval request makes when the app cannot be reached. On Linux there is no such
// tool, so the default launcher starts nothing and the caller goes on at once.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace zarvo::platform {

// The macOS tool that starts an app by its bundle identifier.
inline constexpr std::string_view kSystemOpenTool = "/usr/bin/open";

// Starts the app and returns once the starting tool has ended. Whether it worked is not reported:
// the caller learns that only from whether the app answers afterwards.
using AppLauncher = std::function<void(std::string_view bundle_identifier)>;

// Runs `tool` with "-b" and the bundle identifier and waits for it. The tool reads /dev/null and
// writes only to this process's standard error (its standard output is sent there too), so it can
// neither take input meant for this program nor mix into its output. A failure to start it, and
// its exit status, are ignored.
AppLauncher open_tool_app_launcher(std::filesystem::path tool);

// The launcher of this platform: open_tool_app_launcher(kSystemOpenTool) on macOS; on Linux one
// that starts nothing.
AppLauncher default_app_launcher();

}  // namespace zarvo::platform
