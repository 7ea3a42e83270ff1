// Prints jemalloc's own decays in milliseconds, dirty then muzzy, as "DIRTY MUZZY". This program
// links the allocator without the SQL layer, so that none of the settings the tree's programs start
// with replace them; run it with no MALLOC_CONF in its environment.
#include <jemalloc/jemalloc.h>
#include <sys/types.h>

#include <cstdio>

int main() {
  ssize_t dirty = 0;
  ssize_t muzzy = 0;
  std::size_t size = sizeof dirty;
  if (mallctl("opt.dirty_decay_ms", &dirty, &size, nullptr, 0) != 0 ||
      mallctl("opt.muzzy_decay_ms", &muzzy, &size, nullptr, 0) != 0) {
    return 1;
  }
  std::printf("%zd %zd\n", dirty, muzzy);
  return 0;
}
