// Runs a program as a child process with an exact argument vector (no shell), feeds its standard
// input from memory, captures its standard output and error, and waits for it to end.
#pragma once

#include <boost/system/result.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zarvo::platform {

struct ChildProcessRequest {
  std::filesystem::path program;
  // The arguments after the program name, passed unchanged.
  std::vector<std::string> arguments;
  // Absent: the child reads an empty standard input. Present: written through a pipe, which is
  // then closed.
  std::optional<std::string> standard_input;
  // False: the child's standard output is discarded.
  bool capture_standard_output = true;
};

struct ChildProcessOutput {
  // The exit code; absent when a signal ended the child.
  std::optional<int> exit_code;
  std::string standard_output;
  std::string standard_error;

  bool success() const { return exit_code == 0; }
};

struct ChildProcessError {
  std::error_code code;
  // A text of the runner's own, or empty when the code's system text says it all.
  std::string message;
};

// Starts the child, exchanges its streams and waits for it. A child that closes its standard
// input before reading all of it gives a broken-pipe error (never a SIGPIPE of this process);
// the child is reaped in every case once it has started.
boost::system::result<ChildProcessOutput, ChildProcessError> run_child_process(
    const ChildProcessRequest& request);

}  // namespace zarvo::platform
