// Real processes for the broker's cross-process tests: each body runs in a forked child and ends
// it with _exit, so nothing of the test runner runs twice.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace zarvo::testing {

// Forks one child that runs `body` and exits with its result (2 when it throws). Returns its id.
pid_t fork_child(const std::function<int()>& body);

// Waits for the child and returns its raw wait status.
int wait_child(pid_t child);

// Runs body(0) ... body(count - 1) in `count` children that are all forked before any of them
// starts, then waits for them. Returns how many failed (a nonzero exit or a signal).
int run_together(int count, const std::function<bool(int index)>& body);

}  // namespace zarvo::testing
