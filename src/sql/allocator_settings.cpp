// The settings jemalloc starts with in every program of the tree that links the SQL layer, the
// program and the test programs alike, read by the allocator before main.
//
// One arena for every thread and every size (narenas:1, oversize_threshold:0): the memory one call
// frees serves the next, whatever threads run them and whatever sizes they ask for, and a server's
// peak is what its calls hold at once, not the sum of what each arena once held. Nothing goes back
// to the system on the allocator's own (decays of -1): a page that a query frees is the page its
// next step takes, not one handed back and faulted in again while the query runs. A command's
// peak is bounded by its one request's memory ceiling, and it gives back what the request freed in
// one pass once its answer is built, before a slow reader can keep it waiting; a server gives
// freed memory back by passes of its own (sql/freed_memory.h).
//
// No thread has a cache of the allocator's own (tcache:false): jemalloc 5.3.0 marks a thread's
// cache as set up before it has the memory for it, so that a thread whose first allocation comes
// when memory has run out faults at its next one, or at its end. The threads that allocate the most
// keep a few small blocks of their own instead (sql/thread_cache.h).
#include <jemalloc/jemalloc.h>

const char* malloc_conf =
    "tcache:false,narenas:1,oversize_threshold:0,dirty_decay_ms:-1,muzzy_decay_ms:-1";
