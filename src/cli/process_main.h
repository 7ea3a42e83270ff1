// The process entry's body: one single-threaded async runtime, the whole program as one task on
// it, and the task's exit status. `zarvo` runs it with the command paths of this build; test
// builds of the program hand in their own.
#pragma once

#include "cli/command_paths.h"

namespace zarvo {

// Runs the program on the process's arguments and environment and returns its exit status. A
// runtime that cannot be built ends the process abnormally after "Failed building the Runtime".
// An exception that escapes the program, which no step of it lets happen, is written as one line
// to standard error and ends the process at once with status 20, as a failed request does.
int run_process(int argc, char** argv, CommandPaths paths);

}  // namespace zarvo
