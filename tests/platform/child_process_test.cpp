// The child-process runner against real /bin/sh children: exact argv, streams, exit codes, and a
// child that stops reading its input early.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo::platform {
namespace {

using testing::TempDir;
using testing::write_executable_script;

TEST(ChildProcess, PassesArgumentsAndStreamsUnchangedWithoutAShell) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    bool capture_stdout;
    std::optional<int> exit_code;
    std::string out;
    std::string err;
  };
  // 3 << 20 is 3 MiB. The runner can pass this through only if it writes stdin while it drains
  // stdout; otherwise both pipes fill and block.
  const std::string big(3 << 20, 'x');
  const Case cases[] = {
      {"argv arrives exactly as given, no expansion or splitting",
       "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n",
       {"a b", "$HOME", "'q'", "\"dq\"", "", "-x;ls"},
       std::nullopt,
       true,
       0,
       "[a b]\n[$HOME]\n['q']\n[\"dq\"]\n[]\n[-x;ls]\n",
       ""},
      {"stdin reaches the child; stdout and stderr are kept apart",
       "cat; printf err >&2; exit 3\n",
       {},
       "line\n",
       true,
       3,
       "line\n",
       "err"},
      {"no input means an empty stdin, not an inherited one",
       "cat; echo done\n",
       {},
       std::nullopt,
       true,
       0,
       "done\n",
       ""},
      {"discarded stdout is not captured",
       "echo out; echo err >&2\n",
       {},
       std::nullopt,
       false,
       0,
       "",
       "err\n"},
      {"input and output larger than a pipe buffer flow at once",
       "cat\n",
       {},
       big,
       true,
       0,
       big,
       ""},
      {"a child killed by a signal has no exit code",
       "kill -9 $$\n",
       {},
       std::nullopt,
       true,
       std::nullopt,
       "",
       ""},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs its own script, tool0, tool1 and so on, so no case runs another's body.
    const auto tool = write_executable_script(dir / ("tool" + std::to_string(index++)), c.script);
    // The request fields go in order: program, arguments, input, and whether stdout is captured.
    auto output = run_child_process({tool, c.arguments, c.input, c.capture_stdout});
    ASSERT_TRUE(output) << output.error().code.message();
    EXPECT_EQ(output->exit_code, c.exit_code);
    // A child killed by a signal has no exit code, so success() must be false for it as well as
    // for code 3.
    EXPECT_EQ(output->success(), c.exit_code == 0);
    // The sizes are compared first and the contents only as a bool, so a 3 MiB mismatch reports
    // two lengths instead of printing both strings.
    EXPECT_EQ(output->standard_output.size(), c.out.size());
    EXPECT_TRUE(output->standard_output == c.out);
    EXPECT_EQ(output->standard_error, c.err);
  }
}

TEST(ChildProcess, ChildClosingItsInputEarlyIsAnErrorNotASigpipeOfThisProcess) {
  TempDir dir;
  const auto tool = write_executable_script(dir / "tool", "exec 0<&-\nexit 0\n");
  // Far more than a pipe buffer holds, so the write must meet the closed end.
  auto output = run_child_process({tool, {}, std::string(8 << 20, 'k'), true});
  // The runner must report EPIPE as an error. Without that, this process would be ended by
  // SIGPIPE.
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().code, std::errc::broken_pipe);

  // After the run, SIGPIPE must be neither blocked in this thread's mask nor pending. Any blocking
  // or catching of it during the write has to be undone.
  sigset_t blocked;
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  EXPECT_EQ(sigismember(&blocked, SIGPIPE), 0) << "the thread's signal mask is restored";
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left pending";
}

TEST(ChildProcess, AGivenEnvironmentIsAllTheChildSeesAndNoneMeansOurs) {
  TempDir dir;
  // The shell sets PWD itself, so that line is dropped. sort makes the order fixed, which turns
  // the given B, A into A, B.
  const auto tool = write_executable_script(dir / "tool", "env | grep -v '^PWD=' | sort\n");
  const ChildProcessRequest request{.program = tool};
  auto given = run_child_process(request, {"B=two words", "A=1"});
  ASSERT_TRUE(given) << given.error().code.message();
  // The value with a space arrives as one entry, and nothing beyond the given entries appears.
  EXPECT_EQ(given->standard_output, "A=1\nB=two words\n");
  // When no environment is passed, the child inherits this process's environment, which the PATH
  // entry shows.
  auto inherited = run_child_process(request);
  ASSERT_TRUE(inherited) << inherited.error().code.message();
  EXPECT_NE(inherited->standard_output.find("PATH="), std::string::npos);
  // A NUL would cut the entry short and hand the child another environment.
  auto cut = run_child_process(request, {std::string("A=1\0B=2", 7)});
  ASSERT_FALSE(cut);
  // The entry is refused before anything runs, with invalid_argument.
  EXPECT_EQ(cut.error().code, std::errc::invalid_argument);
}

// Each case is refused with an error code instead of an output. A missing program gives
// no_such_file_or_directory, and an argument holding a NUL gives invalid_argument.
TEST(ChildProcess, RefusesWhatCannotBeRunAsGiven) {
  TempDir dir;
  const auto tool = write_executable_script(dir / "tool", "exit 0\n");
  struct Case {
    const char* name;
    ChildProcessRequest request;
    std::errc code;
  };
  const Case cases[] = {
      {"missing program",
       {dir / "absent", {}, std::nullopt, true},
       std::errc::no_such_file_or_directory},
      {"argument with a NUL would be cut short",
       {tool, {std::string("a\0b", 3)}, std::nullopt, true},
       std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = run_child_process(c.request);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, c.code);
  }
}

}  // namespace
}  // namespace zarvo::platform
