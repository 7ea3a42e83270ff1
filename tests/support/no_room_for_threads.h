// Leaving a process no room for another thread, so that a test can see what the code that asks for
// one does when it cannot start.
#pragma once

namespace zarvo::testing {

// Gives new threads a stack of 64 MiB, whatever stack size the caller's `ulimit -s` would give
// them, and limits the process's address space to what it holds now and 2 MiB more: room for a few
// allocations, not for a thread. For the child process of a death test only; ends the process with
// status 4 (the stack size) or 3 (the limit) where it cannot.
void leave_no_room_for_a_thread();

}  // namespace zarvo::testing
