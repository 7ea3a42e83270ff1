// The desktop-app launchers: the `open -b` child process, and the platform's choice between it and
// starting nothing.
#include "platform/app_launcher.h"

#include <string>
#include <utility>

#include "platform/child_process.h"

namespace zarvo::platform {

AppLauncher open_tool_app_launcher(std::filesystem::path tool) {
  return [tool = std::move(tool)](std::string_view bundle_identifier) {
    ChildProcessRequest request;
    request.program = tool;
    request.arguments = {"-b", std::string(bundle_identifier)};
    request.standard_input = std::nullopt;  // /dev/null
    request.standard_output_to_standard_error = true;
    request.capture_standard_error = false;
    (void)run_child_process(request);
  };
}

AppLauncher default_app_launcher() {
#if defined(__APPLE__)
  return open_tool_app_launcher(std::filesystem::path(kSystemOpenTool));
#else
  return [](std::string_view) {};
#endif
}

}  // namespace zarvo::platform
