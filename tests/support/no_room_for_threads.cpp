// The limits that leave a process no room for another thread.
#include "support/no_room_for_threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace zarvo::testing {

namespace {

// The address space the process holds now.
rlim_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

void leave_no_room_for_a_thread() {
  pthread_attr_t large_stack;
  if (::pthread_attr_init(&large_stack) != 0 ||
      ::pthread_attr_setstacksize(&large_stack, std::size_t{64} << 20) != 0 ||
      ::pthread_setattr_default_np(&large_stack) != 0) {
    std::exit(4);
  }
  const rlimit room{address_space_now() + (rlim_t{2} << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &room) != 0) std::exit(3);
}

}  // namespace zarvo::testing
