// The process entry of `zarvo`: the program with this build's command paths, and the settings its
// allocator starts with.
#include "cli/process_main.h"

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>

// Read by jemalloc as it starts, before main: one arena for every thread and every size, so that
// the memory one call frees serves the next whatever threads run them and whatever sizes they
// ask for, and a server's peak is what its calls hold at once, not the sum of what each arena
// once held (sql/freed_memory.h).
const char* malloc_conf = "narenas:1,oversize_threshold:0";
#endif

int main(int argc, char** argv) { return zarvo::run_process(argc, argv, zarvo::CommandPaths{}); }
