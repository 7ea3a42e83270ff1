// The built `zarvo` started with room for only a few open files beside its standard streams, as a
// caller with a low `ulimit -n` starts it. Serving `mcp` takes descriptors of its own (the copies
// of its streams, the async reactor's epoll instance and eventfd); wherever the limit cuts in, the
// server either answers or ends with status 20 and the reason, and never dies of a signal. A
// command that asks the desktop app for approval needs the reactor and a socket of its own; where
// it cannot have them, it prints its error envelope with that reason, not the app's absence.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/program_runs.h"
#include "support/child_sanitizer.h"

namespace zarvo {
namespace {

using testing::AppConfig;
using ::testing::HasSubstr;
using testing::read_all;
using testing::ScriptedAnswer;
using testing::verdict_line;
using Json = nlohmann::ordered_json;

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})"
    "\n";

struct LimitedRun {
  int status = -1;  // the exit status, -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `zarvo` with `arguments` and at most `limit` open files, holding only its standard streams:
// `input_text` as its whole input, its output and (unless `error_open` is false) its error on
// pipes.
LimitedRun run_limited(const AppConfig& app, std::vector<std::string> arguments,
                       const std::string& input_text, rlim_t limit, bool error_open) {
  int input[2], output[2], error[2];
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(error, O_CLOEXEC), 0);
  EXPECT_EQ(::write(input[1], input_text.data(), input_text.size()),
            static_cast<ssize_t>(input_text.size()));
  ::close(input[1]);

  std::vector<std::string> words = std::move(arguments);
  words.insert(words.begin(), testing::kZarvoProgram);
  std::vector<std::string> environment = app.environment();
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  for (auto& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  rlimit limits{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  limits.rlim_cur = limit;

  // The child calls only what is safe between fork and exec: every other descriptor of the test
  // process is closed, so that the limit leaves exactly the room it names.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0) ::_exit(126);
    if (error_open ? ::dup2(error[1], 2) < 0 : ::close(2) != 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  for (const int fd : {input[0], output[1], error[1]}) ::close(fd);
  LimitedRun run;
  run.out = read_all(output[0]);
  run.err = read_all(error[0]);
  for (const int fd : {output[0], error[0]}) ::close(fd);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

// A sanitized program needs descriptors of its own at these limits: UBSan's check of an object's
// type probes memory through a pipe, and reports a fault that is not there when it cannot make one.
bool sanitized_program() { return !testing::child_sanitizer_environment().empty(); }
constexpr const char* kSanitizedSkip = "a sanitized program needs descriptors of its own here";

TEST(McpFewDescriptors, TheServerAnswersOrEndsWithStatus20AndTheReasonAndIsNeverKilled) {
  if (sanitized_program()) GTEST_SKIP() << kSanitizedSkip;
  AppConfig app;
  app.files.write_grants({testing::agent_grant({})});
  struct Case {
    rlim_t limit;
    bool error_open;
  };
  // At 5 and 6 the async reactor finds no room for its eventfd or its epoll instance; at 7 it
  // starts, and the hang-up watch, which needs two more, goes without.
  const Case cases[] = {{5, true}, {6, true}, {7, true}, {5, false}, {6, false}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("ulimit -n " + std::to_string(c.limit) +
                 (c.error_open ? "" : ", standard error closed"));
    const LimitedRun run = run_limited(app, {"--client", "Agent", "--no-prompt", "mcp"},
                                       kInitialize, c.limit, c.error_open);
    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << ": " << run.err;
    if (run.status == 20) {
      EXPECT_EQ(run.out, "");
      if (c.error_open) EXPECT_THAT(run.err, HasSubstr("Too many open files"));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    const Json answer = Json::parse(run.out.substr(0, run.out.find('\n')), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << run.out;
    EXPECT_EQ(answer.value("id", 0), 1) << run.out;
    EXPECT_TRUE(answer.contains("result")) << run.out;
  }
}

TEST(FewDescriptors, AnApprovalWithoutRoomForItsSocketPrintsTheEnvelopeWithTheReason) {
  if (sanitized_program()) GTEST_SKIP() << kSanitizedSkip;
  // The app is there and listening: only this process's own want of descriptors stops the
  // exchange, so neither "Zarvo app is unavailable." nor a launch of the app may follow.
  AppConfig app;
  app.files.write_grants({testing::agent_grant({})});
  app.socket.emplace(app.files, std::vector<ScriptedAnswer>{{.line = verdict_line("denied")}});
  const std::string reason = "failed to open a socket to the Zarvo app: Too many open files";
  // At 4 the reactor finds no room for its epoll instance; at 5 and 6 it starts, and the socket
  // finds none.
  for (const rlim_t limit : {4, 5, 6}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    const LimitedRun run =
        run_limited(app, {"--client", "Nobody", "search", "--query", "marzipan"}, "", limit, true);
    EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal << ": " << run.err;
    EXPECT_EQ(run.status, 20) << run.err;
    EXPECT_EQ(run.err, reason + "\n");
    const Json envelope = Json::parse(run.out, nullptr, false);
    if (!envelope.is_object()) {
      ADD_FAILURE() << "no envelope: " << run.out;
      continue;
    }
    EXPECT_EQ(envelope["command"], "search");
    EXPECT_EQ(envelope["client"]["label"], "Nobody");
    EXPECT_EQ(
        envelope["error"],
        Json({{"code", "broker_operation_failed"}, {"message", reason}, {"retryable", false}}));
  }
  EXPECT_THAT(app.socket->received(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zarvo
