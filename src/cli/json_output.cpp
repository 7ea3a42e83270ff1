// The JSON writer: nlohmann's pretty mode, which keeps empty arrays and objects on one line and
// writes non-ASCII text as UTF-8. Its strict UTF-8 check throws; the throw stops here.
#include "cli/json_output.h"

#include <exception>

namespace zarvo {

CliResult<std::string> write_json(const nlohmann::ordered_json& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception& error) {
    return output_serialization_error(error.what());
  }
}

}  // namespace zarvo
