// The `open -b` launcher against fake tool scripts: what the child receives, where its streams go,
// and that no outcome of the tool reaches the caller.
#include "platform/app_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_executable_script;

TEST(AppLauncher, ToolGetsDashBAndTheIdentifierReadsNothingAndCannotWriteToOurStandardOutput) {
  TempDir dir;
  const auto report = dir / "report";
  const auto tool = write_executable_script(
      dir / "open", "out='" + report.string() + "'\n" +
                        "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1)\"\n"
                        "printf '%s\\n' \"$#\" > \"$out\"\n"
                        "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                        "printf '%s\\n' \"$fds\" >> \"$out\"\n"
                        "echo printed\n");
  open_tool_app_launcher(tool)("app.zarvo");
  const std::string our_stderr = std::filesystem::read_symlink("/proc/self/fd/2").string();
  EXPECT_EQ(read_file(report), "2\n[-b]\n[app.zarvo]\n/dev/null " + our_stderr + "\n");
}

TEST(AppLauncher, AFailingOrMissingToolIsIgnoredAndTheToolIsWaitedFor) {
  TempDir dir;
  const auto marker = dir / "finished";
  struct Case {
    std::filesystem::path tool;
    bool leaves_marker;
  };
  const Case cases[] = {
      {write_executable_script(dir / "slow-fail",
                               "sleep 0.2; : > '" + marker.string() + "'; exit 3\n"),
       true},
      {write_executable_script(dir / "killed", "kill -9 $$\n"), false},
      {dir / "no-such-tool", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(marker);
    open_tool_app_launcher(c.tool)("app.zarvo");
    // The launcher returned only after the tool ended, so its last write is already there.
    EXPECT_EQ(std::filesystem::exists(marker), c.leaves_marker) << c.tool;
  }
}

}  // namespace
}  // namespace zarvo::platform
