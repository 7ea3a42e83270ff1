// Starting `zarvo` (or another program) as a child of a benchmark with an environment of its own,
// and what a finished one wrote and used, as wait4 reports it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::bench {

// Starts `argv` with exactly `environment`. Its standard input reads `input` (-1: /dev/null), its
// standard output writes `output`, and its standard error writes `error` (-1: the benchmark's
// own). Throws std::runtime_error when it cannot start.
pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, int input, int output,
                    int error = -1);

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct FinishedProcess {
  std::string out;
  std::string err;
  int wait_status = 0;
  rusage usage{};
  double seconds = 0;  // from its start until it ended
  // From its start until its standard output first ended with the marker asked for, if it did.
  std::optional<double> seconds_to_marker;

  // Its exit status, or nullopt when a signal ended it.
  std::optional<int> exit_code() const;
  double user_seconds() const { return seconds_of(usage.ru_utime); }
  double system_seconds() const { return seconds_of(usage.ru_stime); }
  double peak_resident_mib() const { return static_cast<double>(usage.ru_maxrss) / 1024.0; }
};

// Runs `argv` with `environment` and its standard input on /dev/null, reads its standard output
// and standard error until it ends, and waits for it. Throws std::runtime_error when it cannot
// start.
FinishedProcess run_to_end(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           std::string_view end_marker = {});

}  // namespace zarvo::bench
