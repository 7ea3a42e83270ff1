// scripts/fuzz run from a copy of the tree against a fake build and a fake fuzz target that stops
// the script, as a CI runner's time limit does: the script ends its fuzzer before it ends itself,
// and ends by the signal it was sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/child_process.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_executable_script;
using testing::write_file;

struct Case {
  const char* name;
  int signal;
};

// Names the case in a failure's report.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FuzzScript : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzScript, StoppedRunEndsItsFuzzerBeforeItEndsBySignal) {
  const Case& c = GetParam();
  TempDir dir;
  const auto tree = dir / "tree";
  const auto fake = dir / "fake";  // first on the PATH: the build's tools
  const auto targets = tree / "build-asan" / "tests" / "fuzz";
  for (const auto& folder :
       {tree / "scripts", tree / "tests" / "fuzz" / "corpus" / "probe", fake, targets}) {
    std::filesystem::create_directories(folder);
  }
  std::filesystem::copy_file(std::filesystem::path(ZARVO_SOURCE_DIR) / "scripts" / "fuzz",
                             tree / "scripts" / "fuzz");
  write_file(tree / "tests" / "fuzz" / "corpus" / "probe" / "seed", "x");
  write_executable_script(fake / "cmake", "exit 0\n");
  write_executable_script(fake / "ninja", "exit 0\n");

  // The script's setup step names the script; the target, once it runs, names itself and sends
  // the signal to the script, then runs far longer than the test, unless it is ended.
  const auto script_pid = dir / "script.pid";
  const auto fuzzer_pid = dir / "fuzzer.pid";
  write_executable_script(tree / "scripts" / "setup",
                          "echo $PPID >'" + script_pid.string() + "'\n");
  write_executable_script(targets / "probe_fuzz", "echo $$ >'" + fuzzer_pid.string() +
                                                      "'\nkill -s " + ::sigabbrev_np(c.signal) +
                                                      " \"$(cat '" + script_pid.string() +
                                                      "')\"\nexec sleep 60\n");

  // The signals are reset, as a runner that ignores one would otherwise pass it on ignored.
  auto run = platform::run_child_process(
      {.program = "/usr/bin/env",
       .arguments = {"--default-signal", (tree / "scripts" / "fuzz").string(), "60", "probe"}},
      {"PATH=" + fake.string() + ":/usr/bin:/bin", "HOME=" + dir.path().string(), "LC_ALL=C"});
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->signal, c.signal) << run->status_text() << "\n"
                                   << run->standard_output << run->standard_error;

  const std::string named = read_file(fuzzer_pid);
  ASSERT_FALSE(named.empty()) << "the fuzzer never ran\n"
                              << run->standard_output << run->standard_error;
  const pid_t fuzzer = std::stoi(named);
  const bool fuzzer_gone = ::kill(fuzzer, 0) == -1 && errno == ESRCH;
  EXPECT_TRUE(fuzzer_gone) << "the fuzzer " << fuzzer << " outlived the script";
  if (!fuzzer_gone) ::kill(fuzzer, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Signals, FuzzScript,
                         ::testing::Values(Case{"Term", SIGTERM}, Case{"Int", SIGINT},
                                           Case{"Hup", SIGHUP}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zarvo
