// Giving the allocator's free memory back to the system: in a process that lives long, and in a
// command once its one request has ended.
//
// Every program of the tree that links the SQL layer allocates through jemalloc, but for the
// sanitized build, which keeps the sanitizers' own allocator; the program's threads share one
// arena, and no freed page goes back on the allocator's own (sql/allocator_settings.cpp), so that
// memory one call frees serves the next whatever its threads. A server keeps what its work frees
// for the work that follows, so that calls sent back to back pay nothing for giving it back, up
// to kMostFreedKept: when work ends with more kept, a thread of its own gives every free page
// back at once, and it does so as well once no work has been under way for
// kIdleBeforeGivingBack. A pass holds no lock that an allocating thread needs for more than a
// moment, so an answer written meanwhile, or work that starts meanwhile, does not wait for it.
// Work under way is what holds one of the server's places: a call that waits on the desktop app
// gives its place up, and with it the memory the others freed. A command pays nothing while its
// request runs, and gives back in one pass once its answer is built, before it writes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zarvo::sql {

// How long a server is idle before what its work freed goes back: longer than the pause between
// calls that an agent sends back to back, a small part of the few seconds after which an idle
// server holds about what it held at its start.
inline constexpr std::chrono::milliseconds kIdleBeforeGivingBack{2000};

// The most free memory a server keeps once work ends: more than calls sent back to back leave
// for the next, far less than what calls near their memory ceilings leave beside the calls still
// at work.
inline constexpr std::uint64_t kMostFreedKept = std::uint64_t{512} << 20;

// Sets the allocator up for a server that lives long: nothing goes back on the allocator's own,
// everything once the server is idle or keeps too much. Call it once, before the work starts.
// Returns false where the allocator is not jemalloc (the sanitized build), changing nothing, or
// where the returning thread cannot be started: the allocator then gives freed memory back on its
// own, at jemalloc's own decays, as it would in a program that never changed them.
bool prepare_allocator_for_serving();

// Gives every free page the allocator keeps back to the system now, on the calling thread, in one
// pass counted by freed_memory_passes(): for a process whose one piece of work has ended and that
// may wait long before it ends (a command writing its answer to a slow reader). Does nothing where
// the allocator is not jemalloc.
void give_freed_memory_back();

// Counts a piece of work under way, from any thread: work_started() when it begins or goes on
// after a wait outside the program, work_ended() when it ends or begins such a wait.
void work_started();
void work_ended();
// The work under way now.
std::size_t work_under_way();

// The passes that gave freed memory back since the process started.
std::uint64_t freed_memory_passes();

}  // namespace zarvo::sql
