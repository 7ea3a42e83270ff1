// Giving the allocator's free memory back to the system in a process that lives long.
//
// Every program of the tree allocates through jemalloc, but for the sanitized build, which keeps
// the sanitizers' own allocator. A server turns on jemalloc's background threads: what its calls
// free goes back to the system on those threads over a decay time, a page at a time, whether or
// not another call is at work or waits on the desktop app. No pass holds a lock that an
// allocating thread needs for long, so no request, and no answer on the io thread, waits for the
// memory to go back; and memory freed a moment before the next call needs it is still there to
// be used again, as the decay leaves pages freed last for last.
#pragma once

#include <chrono>

namespace zarvo::sql {

// How long freed memory stays with a server's allocator at most before it goes back: a burst of
// calls sent back to back reuses it, a server idle for a few seconds holds about what it held at
// its start.
inline constexpr std::chrono::milliseconds kFreedMemoryDecay{1000};

// Sets the allocator up for a server that lives long: background threads that give freed memory
// back within kFreedMemoryDecay. Call it once, before the calls start. Returns false, changing
// nothing, where the allocator is not jemalloc (the sanitized build) or refuses the settings;
// memory then simply stays with the allocator.
bool prepare_allocator_for_serving();

}  // namespace zarvo::sql
