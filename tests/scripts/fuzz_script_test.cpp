// scripts/fuzz run from a copy of the tree against a fake build and a fake fuzz target that stops
// the script, as a CI runner's time limit does: the script ends its fuzzer before it ends itself,
// and ends by the signal it was sent. Killed outright, it leaves nothing running; on a terminal
// with `stty tostop`, its build's output does not stop it. It and scripts/test answer --help, and
// refuse an argument of neither, before they set anything up or build.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_executable_script;
using testing::write_file;

// A copy of scripts/fuzz and scripts/test in a tree of its own, with a fake build first on the
// PATH and one fake fuzz target, "probe", that the test writes. The fake setup step names the
// script's process in script_pid(); it, the fake cmake and the default fake ninja each add their
// name to ran().
class FakeTree {
 public:
  FakeTree() {
    for (const auto& folder :
         {tree_ / "scripts", tree_ / "tests" / "fuzz" / "corpus" / "probe", fake_, targets_}) {
      std::filesystem::create_directories(folder);
    }
    for (const char* name : {"fuzz", "test"}) {
      std::filesystem::copy_file(std::filesystem::path(ZARVO_SOURCE_DIR) / "scripts" / name,
                                 script(name));
    }
    write_file(tree_ / "tests" / "fuzz" / "corpus" / "probe" / "seed", "x");
    write_executable_script(fake_ / "cmake", "echo cmake >>'" + ran() + "'\n");
    write_build("echo ninja >>'" + ran() + "'\n");
    write_executable_script(tree_ / "scripts" / "setup",
                            "echo $PPID >'" + script_pid() + "'\necho setup >>'" + ran() + "'\n");
  }

  void write_build(const std::string& body) { write_executable_script(fake_ / "ninja", body); }
  void write_fuzzer(const std::string& body) {
    write_executable_script(targets_ / "probe_fuzz", body);
  }
  std::filesystem::path script(const char* name = "fuzz") const { return tree_ / "scripts" / name; }
  // Where the script's process id is written, and where a fuzzer writes its own.
  std::string script_pid() const { return (dir_ / "script.pid").string(); }
  std::string fuzzer_pid() const { return (dir_ / "fuzzer.pid").string(); }
  // What the fake setup and build were run for, one a line.
  std::string ran() const { return (dir_ / "ran").string(); }
  std::vector<std::string> environment() const {
    return {"PATH=" + fake_.string() + ":/usr/bin:/bin", "HOME=" + dir_.path().string(),
            "LC_ALL=C"};
  }

 private:
  TempDir dir_;
  std::filesystem::path tree_ = dir_ / "tree";
  std::filesystem::path fake_ = dir_ / "fake";  // first on the PATH: the build's tools
  std::filesystem::path targets_ = tree_ / "build-asan" / "tests" / "fuzz";
};

// Makes this process the one that every process it starts is given to when its parent ends
// (instead of the system's first process), for as long as it lives, so that what the script
// leaves behind can be found and waited for.
class Subreaper {
 public:
  Subreaper() : started_(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool started() const { return started_; }

 private:
  bool started_;
};

// The processes whose parent is this one, each with its command name.
std::vector<std::pair<pid_t, std::string>> children() {
  std::vector<std::pair<pid_t, std::string>> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string stat = read_file(std::filesystem::path("/proc") / entry->d_name / "stat");
    // "pid (name) state ppid ...", where the name may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (std::stoi(stat.substr(close + 4)) != ::getpid()) continue;
    found.emplace_back(std::stoi(stat), stat.substr(open + 1, close - open - 1));
  }
  ::closedir(proc);
  return found;
}

// Waits until every process that the script left behind, now this process's children, has ended,
// and returns an empty text. Those still running after the backstop (a script that would leave
// them for ever) are named in the text and killed, with whatever they started, which comes to
// this process in turn.
std::string left_running(std::chrono::seconds backstop) {
  const auto deadline = std::chrono::steady_clock::now() + backstop;
  std::set<pid_t> killed;
  std::string named;
  for (;;) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended > 0 || (ended == -1 && errno == EINTR)) continue;
    if (ended == -1) return named;  // ECHILD: nothing left
    if (std::chrono::steady_clock::now() >= deadline) {
      for (const auto& [pid, name] : children()) {
        if (killed.insert(pid).second) named += " " + std::to_string(pid) + " (" + name + ")";
        ::kill(pid, SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct Case {
  const char* name;
  int signal;
};

// Names the case in a failure's report.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FuzzScript : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzScript, StoppedRunEndsItsFuzzerBeforeItEndsBySignal) {
  const Case& c = GetParam();
  FakeTree tree;
  // The target, once it runs, names itself and sends the signal to the script, then runs far
  // longer than the test, unless it is ended.
  tree.write_fuzzer("echo $$ >'" + tree.fuzzer_pid() + "'\nkill -s " + ::sigabbrev_np(c.signal) +
                    " \"$(cat '" + tree.script_pid() + "')\"\nexec sleep 60\n");

  // The signals are reset, as a runner that ignores one would otherwise pass it on ignored.
  auto run = platform::run_child_process(
      {.program = "/usr/bin/env",
       .arguments = {"--default-signal", tree.script().string(), "60", "probe"}},
      tree.environment());
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->signal, c.signal) << run->status_text() << "\n"
                                   << run->standard_output << run->standard_error;

  const std::string named = read_file(tree.fuzzer_pid());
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

// A runner's hard stop kills the script's process group, which holds neither the fuzzer nor the
// groups the script started: they end all the same, as the script has gone.
TEST(FuzzScriptKilled, RunWhoseGroupIsKilledLeavesNoFuzzerRunning) {
  const Subreaper subreaper;
  ASSERT_TRUE(subreaper.started()) << ::strerror(errno);
  FakeTree tree;
  tree.write_fuzzer("echo $$ >'" + tree.fuzzer_pid() + "'\nkill -s KILL -- -\"$(cat '" +
                    tree.script_pid() + "')\"\nexec sleep 600\n");

  // The script leads a session and a process group of its own, which the fuzzer then kills.
  auto run = platform::run_child_process(
      {.program = "/usr/bin/setsid",
       .arguments = {"/usr/bin/env", "--default-signal", tree.script().string(), "60", "probe"}},
      tree.environment());
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->signal, SIGKILL) << run->status_text() << "\n"
                                  << run->standard_output << run->standard_error;
  EXPECT_FALSE(read_file(tree.fuzzer_pid()).empty()) << "the fuzzer never ran\n"
                                                     << run->standard_output << run->standard_error;
  EXPECT_EQ(left_running(std::chrono::seconds(30)), "") << "still running 30 s after the script";
}

// On a terminal with `stty tostop`, a process outside the terminal's foreground group is stopped
// at its first write to it; the script's build runs in such a group and writes its progress.
TEST(FuzzScriptOnATerminal, RunWithTostopIsNotStoppedByItsBuildsOutput) {
  const Subreaper subreaper;
  ASSERT_TRUE(subreaper.started()) << ::strerror(errno);
  FakeTree tree;
  tree.write_build("echo 'the build is done'\n");
  tree.write_fuzzer("exit 0\n");

  // `script` runs the command on a terminal of its own; `timeout` ends a run that stopped.
  auto run =
      platform::run_child_process({.program = "/usr/bin/timeout",
                                   .arguments = {"-s", "KILL", "60", "script", "-qec",
                                                 "stty tostop && exec env --default-signal '" +
                                                     tree.script().string() + "' 60 probe",
                                                 "/dev/null"}},
                                  tree.environment());
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->exit_code, 0) << run->status_text() << "\n"
                               << run->standard_output << run->standard_error;
  EXPECT_NE(run->standard_output.find("the build is done"), std::string::npos)
      << run->standard_output;
  EXPECT_EQ(left_running(std::chrono::seconds(30)), "") << "still running after the run";
}

constexpr const char* kFuzzUsage =
    "usage: scripts/fuzz [seconds per target, default 60] [target ...]   (all targets when none "
    "named)\n"
    "       scripts/fuzz --fixed [target ...]\n";
constexpr const char* kTestUsage = "usage: scripts/test   (it takes no argument)\n";
constexpr const char* kTestSays = "Installs what is missing, builds everything and runs every test";

struct ArgumentCase {
  const char* name;
  const char* script;  // in scripts/
  std::vector<std::string> arguments;
  // Expected.
  int status;
  // When refused: the line that names what is refused, which the script's usage follows on
  // standard error, with nothing on standard output.
  std::string refusal;
  // When answered: how standard output starts; it ends with the script's usage.
  std::string output;
  // What the fake setup, build and fuzzer were run for, when the run goes ahead; the fuzzer names
  // the time it was given.
  std::string ran;
};

// Names the case in a failure's report.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

std::string not_seconds(const std::string& given) {
  return "fuzz: the seconds per target must be a whole number above 0, not '" + given + "'";
}
std::string no_target(const std::string& given) {
  return "fuzz: no target '" + given + "': tests/fuzz/corpus holds no corpus of that name";
}

class ScriptArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ScriptArguments, AreAnsweredOrRefusedBeforeAnythingIsSetUp) {
  const ArgumentCase& c = GetParam();
  FakeTree tree;
  tree.write_fuzzer("for a; do case $a in -max_total_time=*) echo \"probe $a\" >>'" + tree.ran() +
                    "';; esac; done\n");

  auto run = platform::run_child_process(
      {.program = tree.script(c.script).string(), .arguments = c.arguments}, tree.environment());
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->exit_code, c.status) << run->status_text() << "\n"
                                      << run->standard_output << run->standard_error;
  EXPECT_EQ(read_file(tree.ran()), c.ran);
  const std::string usage = std::string(c.script) == "fuzz" ? kFuzzUsage : kTestUsage;
  if (!c.refusal.empty()) {
    EXPECT_EQ(run->standard_output, "");
    EXPECT_EQ(run->standard_error, c.refusal + "\n" + usage);
  } else if (c.ran.empty()) {
    EXPECT_TRUE(run->standard_output.starts_with(c.output) && run->standard_output.ends_with(usage))
        << run->standard_output;
    EXPECT_EQ(run->standard_error, "");
  } else {
    EXPECT_EQ(run->standard_error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptArguments,
    ::testing::Values(
        ArgumentCase{"FuzzHelp", "fuzz", {"--help"}, 0, "", kFuzzUsage},
        ArgumentCase{"FuzzH", "fuzz", {"-h"}, 0, "", kFuzzUsage},
        ArgumentCase{
            "FuzzHelpAfterTargets", "fuzz", {"--fixed", "probe", "--help"}, 0, "", kFuzzUsage},
        ArgumentCase{"FuzzSecondsWithAUnit", "fuzz", {"10x", "probe"}, 2, not_seconds("10x")},
        ArgumentCase{"FuzzTargetWhereSecondsGo", "fuzz", {"probe"}, 2, not_seconds("probe")},
        ArgumentCase{"FuzzZeroSeconds", "fuzz", {"0"}, 2, not_seconds("0")},
        ArgumentCase{"FuzzEmptySeconds", "fuzz", {""}, 2, not_seconds("")},
        ArgumentCase{
            "FuzzUnknownOption", "fuzz", {"--fixd", "probe"}, 2, "fuzz: unknown option '--fixd'"},
        ArgumentCase{
            "FuzzTargetWithoutCorpus", "fuzz", {"10", "probe", "nope"}, 2, no_target("nope")},
        ArgumentCase{"FuzzFixedTargetWithoutCorpus", "fuzz", {"--fixed", "10"}, 2, no_target("10")},
        ArgumentCase{"FuzzCorporaFolderAsTarget", "fuzz", {"10", "."}, 2, no_target(".")},
        // Arguments that go ahead reach the build and the fuzzer as they always have.
        ArgumentCase{"FuzzSecondsAndTarget",
                     "fuzz",
                     {"7", "probe"},
                     0,
                     "",
                     "",
                     "setup\ncmake\nninja\nprobe -max_total_time=7\n"},
        ArgumentCase{"FuzzNoArgument",
                     "fuzz",
                     {},
                     0,
                     "",
                     "",
                     "setup\ncmake\nninja\nprobe -max_total_time=60\n"},
        ArgumentCase{"TestHelp", "test", {"--help"}, 0, "", kTestSays},
        ArgumentCase{"TestH", "test", {"-h"}, 0, "", kTestSays},
        ArgumentCase{"TestAnyArgument",
                     "test",
                     {"--fixed"},
                     2,
                     "test: unknown argument '--fixed': it takes none"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zarvo
