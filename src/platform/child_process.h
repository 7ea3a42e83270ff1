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
  // True: the child's standard output is this process's standard error (capture_standard_output
  // is then ignored), so nothing the child prints can reach this process's standard output.
  bool standard_output_to_standard_error = false;
  // False: the child writes its errors straight to this process's standard error.
  bool capture_standard_error = true;
};

struct ChildProcessOutput {
  // The exit code; absent when a signal ended the child.
  std::optional<int> exit_code;
  std::string standard_output;
  std::string standard_error;
  // The signal that ended the child, and whether it left a core image; absent after an exit.
  std::optional<int> signal;
  bool core_dumped = false;

  bool success() const { return exit_code == 0; }
  // How the child ended, in the words of the usual process libraries: "exit status: 1",
  // "signal: 9 (SIGKILL)" or "signal: 6 (SIGABRT) (core dumped)".
  std::string status_text() const;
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
// The same with exactly these "NAME=value" entries as the child's environment instead of this
// process's.
boost::system::result<ChildProcessOutput, ChildProcessError> run_child_process(
    const ChildProcessRequest& request, const std::vector<std::string>& environment);

}  // namespace zarvo::platform
