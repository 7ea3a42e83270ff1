// Forked children held at a pipe until every one exists, so that their work overlaps.
#include "app_infra/brokered_access/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zarvo::testing {

pid_t fork_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 2;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return child;
}

int wait_child(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return status;
}

int run_together(int count, const std::function<bool(int index)>& body) {
  int gate[2];
  if (::pipe(gate) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    children.push_back(fork_child([&, i] {
      ::close(gate[1]);
      char byte = 0;
      // Returns at end of file, once the parent has closed its end.
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      return body(i) ? 0 : 1;
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  int failed = 0;
  for (const pid_t child : children) {
    const int status = wait_child(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

}  // namespace zarvo::testing
