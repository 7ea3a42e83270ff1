// `zarvo mcp` started as a child process on descriptors of the test's choosing, and spoken to line
// by line while it runs, its standard error counted for the approval notices of the calls that
// wait for the desktop app.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/authorization_exchange.h"
#include "cli/mcp/mcp_test_peer.h"
#include "cli/program_runs.h"

namespace zarvo::testing {

// Starts `program --client Agent mcp` on the given descriptors, in the app's environment with
// `extra_environment` ("NAME=value") added; its process id.
inline pid_t spawn_mcp(const AppConfig& app, int input, int output, int error,
                       const char* program = kZarvoProgram,
                       const std::vector<std::string>& extra_environment = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  std::vector<std::string> arguments = {program, "--client", "Agent", "mcp"};
  std::vector<std::string> environment = app.environment();
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  for (auto& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  return spawned == 0 ? pid : -1;
}

// `program --client Agent mcp` spoken to line by line, its standard error on a pipe of its own.
// It is killed at the end, with whatever calls it still runs.
class McpChild {
 public:
  explicit McpChild(const AppConfig& app, const char* program = kZarvoProgram,
                    const std::vector<std::string>& extra_environment = {}) {
    int error[2];
    if (::pipe2(error, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int input = pipes.server_input();
    const int output = pipes.server_output();
    pid_ = spawn_mcp(app, input, output, error[1], program, extra_environment);
    for (int fd : {input, output, error[1]}) ::close(fd);
    error_ = error[0];
  }
  McpChild(const McpChild&) = delete;
  McpChild& operator=(const McpChild&) = delete;
  ~McpChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(error_);
  }

  // Reads standard error until it holds `count` approval notices (each call that waits for the
  // desktop app writes one); false when that many did not come within 60 s.
  bool await_notices(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (notices() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{error_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char chunk[4096];
      const auto got = ::read(error_, chunk, sizeof chunk);
      if (got <= 0) return false;
      err_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  std::size_t notices() const {
    std::size_t count = 0;
    for (auto at = err_.find(kApprovalNotice); at != std::string::npos;
         at = err_.find(kApprovalNotice, at + 1)) {
      ++count;
    }
    return count;
  }

  McpPipes pipes;

 private:
  pid_t pid_ = -1;
  int error_ = -1;
  std::string err_;
};

}  // namespace zarvo::testing
