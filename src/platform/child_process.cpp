// The child-process runner: posix_spawn with pipes, one poll loop over the three streams so that
// neither side can block the other, and SIGPIPE held back on this thread while it writes.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace zarvo::platform {

namespace {

ChildProcessError errno_error(int value) {
  return ChildProcessError{std::error_code(value, std::generic_category()), {}};
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

boost::system::result<Pipe, ChildProcessError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Holds SIGPIPE back on the calling thread, so that a write to a pipe whose reader has gone fails
// with EPIPE instead of ending the process. A SIGPIPE raised meanwhile is consumed, unless one
// was already pending before.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&set_, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_;
  sigset_t previous_;
  bool was_pending_ = false;
};

// Builds the spawn file actions and attributes; both are destroyed with this object.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void use_fd(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  void use_null(int target, int flags) {
    posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Connects the child's descriptor `target` to a new pipe, or to /dev/null when not `wanted`.
// The child reads standard input and writes the others.
boost::system::result<Pipe, ChildProcessError> connect_stream(SpawnSetup& setup, int target,
                                                              bool wanted) {
  const bool child_reads = target == STDIN_FILENO;
  if (!wanted) {
    setup.use_null(target, child_reads ? O_RDONLY : O_WRONLY);
    return Pipe{};
  }
  auto made = make_pipe();
  if (!made) return made.error();
  setup.use_fd(child_reads ? made->read.get() : made->write.get(), target);
  return std::move(*made);
}

boost::system::result<int, ChildProcessError> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return errno_error(errno);
  }
  return status;
}

// Appends what the stream has to `text`; closes it at end-of-file.
boost::system::result<void, ChildProcessError> drain(Fd& fd, short revents, std::string& text) {
  if (!fd.open() || revents == 0) return {};
  std::array<char, 65536> buffer;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0) {
    fd.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    return errno_error(errno);
  }
  return {};
}

// Moves the streams until the child has read all of its input and closed both outputs.
boost::system::result<void, ChildProcessError> exchange_streams(Fd& in, std::string_view input,
                                                                Fd& out, std::string& out_text,
                                                                Fd& err, std::string& err_text) {
  SigpipeBlock sigpipe_block;
  std::size_t written = 0;
  if (in.open() && input.empty()) in.reset();
  while (in.open() || out.open() || err.open()) {
    std::array<pollfd, 3> fds{pollfd{in.get(), POLLOUT, 0}, pollfd{out.get(), POLLIN, 0},
                              pollfd{err.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) == -1) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (in.open() && fds[0].revents != 0) {
      const ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) in.reset();
      } else if (n == 0) {
        return ChildProcessError{std::make_error_code(std::errc::io_error),
                                 "failed to write whole buffer"};
      } else if (errno != EINTR && errno != EAGAIN) {
        return errno_error(errno);
      }
    }
    if (auto drained = drain(out, fds[1].revents, out_text); !drained) return drained.error();
    if (auto drained = drain(err, fds[2].revents, err_text); !drained) return drained.error();
  }
  return {};
}

// Runs the child with `environment`, or with this process's environment when it is null.
boost::system::result<ChildProcessOutput, ChildProcessError> run_in(
    const ChildProcessRequest& request, const std::vector<std::string>* environment) {
  std::vector<std::string> argv_text;
  argv_text.push_back(request.program.string());
  argv_text.insert(argv_text.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment_text =
      environment ? *environment : std::vector<std::string>{};
  for (const auto* texts : {&argv_text, &environment_text}) {
    for (const std::string& argument : *texts) {
      // A C string would silently end at the NUL and run the child with a different argument.
      if (argument.find('\0') != std::string::npos) {
        return ChildProcessError{std::make_error_code(std::errc::invalid_argument),
                                 "nul byte found in provided data"};
      }
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  auto in_pipe = connect_stream(setup, STDIN_FILENO, request.standard_input.has_value());
  if (!in_pipe) return in_pipe.error();
  // Standard output is joined to standard error before that one is redirected, so it meets this
  // process's standard error, not the child's capture pipe.
  boost::system::result<Pipe, ChildProcessError> out_pipe = Pipe{};
  if (request.standard_output_to_standard_error) {
    setup.use_fd(STDERR_FILENO, STDOUT_FILENO);
  } else {
    out_pipe = connect_stream(setup, STDOUT_FILENO, request.capture_standard_output);
  }
  if (!out_pipe) return out_pipe.error();
  boost::system::result<Pipe, ChildProcessError> err_pipe = Pipe{};
  if (request.capture_standard_error) err_pipe = connect_stream(setup, STDERR_FILENO, true);
  if (!err_pipe) return err_pipe.error();

  std::vector<char*> envp;
  for (std::string& entry : environment_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(),
                                    environment ? envp.data() : environ);
  if (spawned != 0) return errno_error(spawned);

  // Only the child keeps these ends, so end-of-file arrives when it closes them.
  in_pipe->read.reset();
  out_pipe->write.reset();
  err_pipe->write.reset();
  for (const Fd* fd : {&in_pipe->write, &out_pipe->read, &err_pipe->read}) {
    if (fd->open()) set_nonblocking(fd->get());
  }

  ChildProcessOutput output;
  auto exchanged =
      exchange_streams(in_pipe->write, request.standard_input.value_or(""), out_pipe->read,
                       output.standard_output, err_pipe->read, output.standard_error);
  in_pipe->write.reset();
  out_pipe->read.reset();
  err_pipe->read.reset();
  const auto status = wait_for(pid);
  if (!exchanged) return exchanged.error();
  if (!status) return status.error();
  if (WIFEXITED(*status)) output.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) {
    output.signal = WTERMSIG(*status);
    output.core_dumped = WCOREDUMP(*status);
  }
  return output;
}

}  // namespace

boost::system::result<ChildProcessOutput, ChildProcessError> run_child_process(
    const ChildProcessRequest& request) {
  return run_in(request, nullptr);
}

boost::system::result<ChildProcessOutput, ChildProcessError> run_child_process(
    const ChildProcessRequest& request, const std::vector<std::string>& environment) {
  return run_in(request, &environment);
}

std::string ChildProcessOutput::status_text() const {
  if (exit_code) return "exit status: " + std::to_string(*exit_code);
  if (!signal) return "unknown status";
  std::string text = "signal: " + std::to_string(*signal);
  if (const char* name = ::sigabbrev_np(*signal)) text += std::string(" (SIG") + name + ")";
  if (core_dumped) text += " (core dumped)";
  return text;
}

}  // namespace zarvo::platform
