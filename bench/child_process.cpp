// Starting a child process and reading it to its end.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zarvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, int input, int output, int error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input < 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (error >= 0) posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  // Copies are made because posix_spawn takes non-const char* arrays, which must end in a null
  // pointer.
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> arg_pointers, env_pointers;
  for (auto& a : args) arg_pointers.push_back(a.data());
  for (auto& e : env) env_pointers.push_back(e.data());
  arg_pointers.push_back(nullptr);
  env_pointers.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program.
  const int spawned = ::posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                    env_pointers.data());
  // The actions are destroyed before the throw, so both outcomes release them.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

std::optional<int> FinishedProcess::exit_code() const {
  if (!WIFEXITED(wait_status)) return std::nullopt;
  return WEXITSTATUS(wait_status);
}

FinishedProcess run_to_end(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           std::string_view end_marker) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on its standard
  // streams do not carry that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  const auto start = Clock::now();
  pid_t pid = -1;
  try {
    pid = spawn_process(argv, environment, -1, out[1], err[1]);
  } catch (...) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    throw;
  }
  ::close(out[1]);
  ::close(err[1]);
  FinishedProcess run;
  // Both streams are read as they come, so that the child never waits on a full pipe.
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  // A stream ends only once every write end is closed, which is why the parent's copies are closed
  // right after spawning.
  int open_streams = 2;
  while (open_streams > 0) {
    // Waits with no timeout; an interrupted poll is retried, and any other failure leaves the
    // loop, and the streams still open are closed below.
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int s = 0; s < 2; ++s) {
      if (streams[s].fd < 0 || streams[s].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(streams[s].fd, buffer, sizeof buffer);
      // End of file, or a read error, closes that stream.
      if (got <= 0) {
        ::close(streams[s].fd);
        streams[s].fd = -1;
        --open_streams;
        continue;
      }
      texts[s]->append(buffer, static_cast<std::size_t>(got));
      // Timed once, on standard output only, at the first read after which the whole output so far
      // ends with the marker.
      if (s == 0 && !end_marker.empty() && !run.seconds_to_marker &&
          run.out.ends_with(end_marker)) {
        run.seconds_to_marker = seconds_between(start, Clock::now());
      }
    }
  }
  for (const auto& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  ::wait4(pid, &run.wait_status, 0, &run.usage);
  // The total is taken after wait4, so it includes reaping the child.
  run.seconds = seconds_between(start, Clock::now());
  return run;
}

}  // namespace zarvo::bench
