// The names that the data commands carry into their envelopes.
#include "cli/cli.h"

namespace zarvo {

std::string_view data_command_name(const DataCommand& command) {
  static constexpr std::string_view kNames[] = {"search", "timeline", "speakers", "show-text",
                                                "open"};
  return kNames[command.index()];
}

}  // namespace zarvo
