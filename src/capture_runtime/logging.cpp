// The process-wide sink of the logging facade.
#include "capture_runtime/logging.h"

#include <mutex>
#include <utility>

namespace zarvo::logging {

namespace {
// One mutex guards the sink for set, check and emit. emit calls the sink while holding it, so a
// sink must not call back into these functions.
std::mutex sink_mutex;
Sink& sink() {
  static Sink instance;
  return instance;
}
}  // namespace

void set_sink(Sink new_sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  sink() = std::move(new_sink);
}

// The level is ignored: an installed sink enables every level, and an empty one enables none.
bool enabled(Level) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  return static_cast<bool>(sink());
}

void emit(Level level, std::string_view target, std::string_view message) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  if (sink()) sink()(Record{level, target, message});
}

}  // namespace zarvo::logging
