// The desktop opener against fake opener scripts: what the child receives and where its streams go,
// and how the opener is found on a search path. No test runs a real opener.
#include "platform/url_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_executable_script;

TEST(UrlOpener, ChildGetsOnlyTheLinkReadsNothingAndCannotWriteToOurStandardOutput) {
  TempDir dir;
  const auto report = dir / "report";
  // Records its argument count and arguments, what its stdin is, and where stdout and stderr go.
  const auto opener = write_executable_script(
      dir / "xdg-open",
      "out='" + report.string() + "'\n" +
          // Read before any redirection of the shell's own streams.
          "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
          "printf '%s\\n' \"$#\" > \"$out\"\n"
          "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
          "printf '%s\\n' \"$fds\" >> \"$out\"\n"
          "echo printed\n");
  // The link holds $HOME, a space, ':' and ';'. Any shell expansion or word splitting would change
  // the argument count of 1 or the recorded text.
  const std::string link = "zarvo://open/f1:g$HOME x;y.0123";
  auto output = UrlOpener(opener).open(link);
  ASSERT_TRUE(output) << output.error().code.message();
  EXPECT_EQ(output->exit_code, 0);
  // Nothing is captured even though the script prints a line. The report shows the child's stdout
  // and stderr both pointing at this process's stderr, and its stdin at /dev/null.
  EXPECT_EQ(output->standard_output, "");
  EXPECT_EQ(output->standard_error, "");
  const std::string our_stderr = std::filesystem::read_symlink("/proc/self/fd/2").string();
  EXPECT_EQ(read_file(report),
            "1\n[" + link + "]\n/dev/null " + our_stderr + " " + our_stderr + "\n");
}

// status_text names an exit status or a signal. success() is true only for exit status 0, so a
// killed opener is not a success.
TEST(UrlOpener, FailedOpenerIsReportedWithItsStatusNotAsSuccess) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* script;
    std::string status;
    bool success;
  };
  const Case cases[] = {
      {"exit 0", "exit 0\n", "exit status: 0", true},
      {"exit 1", "exit 1\n", "exit status: 1", false},
      {"killed", "kill -9 $$\n", "signal: 9 (SIGKILL)", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opener =
        write_executable_script(dir / ("opener" + std::to_string(index++)), c.script);
    auto output = UrlOpener(opener).open("zarvo://open/x");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status_text(), c.status);
    EXPECT_EQ(output->success(), c.success);
  }
  // An opener that cannot be started is an error, not an output with a failing status.
  auto missing = UrlOpener(dir / "absent").open("zarvo://open/x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST(UrlOpener, FindsTheFirstExecutableOpenerOnTheSearchPath) {
  TempDir dir;
  // The folders test the skip rules: empty has no opener, plain has one that is not executable,
  // folder has a directory with the opener's name, and first and second each have a runnable one.
  for (const char* folder : {"empty", "plain", "folder", "first", "second"}) {
    std::filesystem::create_directories(dir / folder);
  }
  testing::write_file(dir / "plain" / "xdg-open", "not executable");
  std::filesystem::create_directories(dir / "folder" / "xdg-open");
  write_executable_script(dir / "first" / "xdg-open", "exit 0\n");
  write_executable_script(dir / "second" / "xdg-open", "exit 0\n");
  // The folders are turned into absolute paths and joined with ':' to build each search path.
  const auto in = [&](const char* folder) { return (dir / folder).string(); };

  struct Case {
    const char* name;
    std::string search_path;
    std::optional<std::filesystem::path> found;
  };
  const Case cases[] = {
      {"skips folders without it, a file it may not run and a folder of that name",
       in("empty") + ":" + in("plain") + ":" + in("folder") + ":" + in("first") + ":" +
           in("second"),
       dir / "first" / "xdg-open"},
      {"the earlier folder wins", in("second") + ":" + in("first"), dir / "second" / "xdg-open"},
      {"nowhere on the path", in("empty") + ":" + in("plain"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // find_on_search_path gives the full path of the first runnable match, or nothing.
    EXPECT_EQ(find_on_search_path("xdg-open", c.search_path), c.found);
    const auto opener = UrlOpener::desktop(c.search_path);
    // When nothing is found, desktop() falls back to the bare name "xdg-open".
    EXPECT_EQ(opener.program(), c.found.value_or("xdg-open"));
  }
}

// The opener falls back to the bare name, and a bare name must not be resolved against the working
// directory, where a runnable xdg-open sits.
TEST(UrlOpener, OpenerMissingFromTheSearchPathIsNeverRunFromTheWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "work");
  const auto report = dir / "report";
  write_executable_script(dir / "work" / "xdg-open", "touch '" + report.string() + "'\n");
  // The working directory is changed in the child process that runs the statement, not here.
  EXPECT_EXIT(
      {
        if (::chdir((dir / "work").c_str()) != 0) std::_Exit(2);
        const auto output = UrlOpener::desktop((dir / "empty").string()).open("zarvo://open/x");
        std::_Exit(!output && output.error().code == std::errc::no_such_file_or_directory ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The script in work only creates the report file, so its absence shows it never ran.
  EXPECT_FALSE(std::filesystem::exists(report)) << "the working directory's xdg-open ran";
}

}  // namespace
}  // namespace zarvo::platform
