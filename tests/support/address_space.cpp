// The process's address space from /proc, and the sanitizers' reservation of it.
#include "support/address_space.h"

#include <unistd.h>

#include <fstream>

namespace zarvo::testing {

std::size_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool address_space_can_be_limited() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  return true;
}

}  // namespace zarvo::testing
