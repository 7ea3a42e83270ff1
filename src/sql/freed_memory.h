// Giving the allocator's free memory back to the system in a process that lives long.
//
// Memory the engine and the program free stays with glibc's allocator, which keeps it for later
// allocations instead of giving it back. By default each thread that meets another at the
// allocator's lock gets an arena of its own, which outlives the thread: the free top of such an
// arena goes back only as a free in it finds it past a threshold that settles near 64 MiB, and
// malloc_trim does not shrink it, so an idle server would go on holding what its busiest moment
// used, spread over dozens of arenas. A server therefore keeps every thread on the one main
// arena, where memory one call freed serves the next call whatever its threads, and once nothing
// is at work a pass on a thread of its own gives back the arena's free top and the free pages in
// its bins, so that no request pays for a pass that serves every thread. Requests that come while
// a pass runs are served by one more pass.
#pragma once

#include <cstdint>

namespace zarvo::sql {

// Sets glibc's allocator up for a server that lives long: one arena for every thread. Call it
// once, before the calls start (a thread that already has an arena of its own keeps it). Without
// glibc it does nothing.
void prepare_allocator_for_serving();

// Asks for a pass and returns at once. If the returning thread cannot be started, memory simply
// stays with the allocator.
void return_freed_memory();

// The passes finished since the process started.
std::uint64_t freed_memory_passes();

}  // namespace zarvo::sql
