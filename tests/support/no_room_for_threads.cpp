// The limits that leave a process no room for another thread.
#include "support/no_room_for_threads.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>

#include "support/address_space.h"

namespace zarvo::testing {

void leave_no_room_for_a_thread() {
  pthread_attr_t large_stack;
  if (::pthread_attr_init(&large_stack) != 0 ||
      ::pthread_attr_setstacksize(&large_stack, std::size_t{64} << 20) != 0 ||
      ::pthread_setattr_default_np(&large_stack) != 0) {
    std::exit(4);
  }
  const rlimit room{static_cast<rlim_t>(address_space_now()) + (rlim_t{2} << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &room) != 0) std::exit(3);
}

}  // namespace zarvo::testing
