// `zarvo mcp` started as a child process on descriptors of the test's choosing, and spoken to line
// by line while it runs, its standard error kept apart from its answers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/mcp/mcp_test_peer.h"
#include "cli/program_runs.h"

namespace zarvo::testing {

// Starts `program --client Agent mcp` on the given descriptors, in the app's environment with
// `extra_environment` ("NAME=value") added; its process id.
inline pid_t spawn_mcp(const AppConfig& app, int input, int output, int error,
                       const char* program = kZarvoProgram,
                       const std::vector<std::string>& extra_environment = {}) {
  return spawn_zarvo(app, {"mcp"}, input, output, error, program, extra_environment);
}

// `program --client Agent mcp` spoken to line by line, its standard error on a pipe of its own
// that is read only once it has ended (the approval waits given in the environment keep its
// notices few). It is killed at the end, with whatever calls it still runs.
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

  // The exit status once the child has ended, or nothing when it has not within `bound` (it is
  // then left running).
  std::optional<int> wait_for_exit(std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Everything the child wrote to its standard error, read once it has ended.
  std::string standard_error() { return read_all(error_); }

  McpPipes pipes;

 private:
  pid_t pid_ = -1;
  int error_ = -1;
};

}  // namespace zarvo::testing
