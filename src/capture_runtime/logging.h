// A minimal logging facade: records at debug, information and warning levels go to the installed
// sink. The program installs none, so its records are dropped; tests install one to observe them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zarvo::logging {

enum class Level { Debug, Info, Warn };

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

using Sink = std::function<void(const Record&)>;

// Replaces the process-wide sink (an empty function removes it).
void set_sink(Sink sink);
// Whether a record of this level would reach a sink.
bool enabled(Level level);
void emit(Level level, std::string_view target, std::string_view message);

}  // namespace zarvo::logging
