// jemalloc's settings for a long-lived server, through its control interface.
#include "sql/freed_memory.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#endif

namespace zarvo::sql {

#if defined(ZARVO_WITH_JEMALLOC)

namespace {

template <class T>
bool write_setting(const char* name, T value) {
  return mallctl(name, nullptr, nullptr, &value, sizeof value) == 0;
}

// The decay time of the arenas made from now on, and of every arena made so far (an arena that
// was never set up refuses the setting, which leaves nothing to give back).
bool set_decay(ssize_t milliseconds) {
  if (!write_setting("arenas.dirty_decay_ms", milliseconds) ||
      !write_setting("arenas.muzzy_decay_ms", ssize_t{0})) {
    return false;
  }
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return false;
  for (unsigned i = 0; i < arenas; ++i) {
    const std::string arena = "arena." + std::to_string(i);
    write_setting((arena + ".dirty_decay_ms").c_str(), milliseconds);
    write_setting((arena + ".muzzy_decay_ms").c_str(), ssize_t{0});
  }
  return true;
}

}  // namespace

bool prepare_allocator_for_serving() {
  // Pages that decay go back at once (muzzy decay 0): a page only marked free would still count
  // as the server's until the system runs short.
  if (!set_decay(static_cast<ssize_t>(kFreedMemoryDecay.count()))) return false;
  return write_setting("background_thread", true);
}

#else

bool prepare_allocator_for_serving() { return false; }

#endif

}  // namespace zarvo::sql
