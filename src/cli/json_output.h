// The JSON form of an envelope: pretty-printed with two spaces per level, object members in the
// order they were built.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_error.h"

namespace zarvo {

// The pretty text of `value`, without a final line break. A string that is not UTF-8 fails with
// `output_serialization_failed` and the JSON writer's text; nothing is thrown.
CliResult<std::string> write_json(const nlohmann::ordered_json& value);

}  // namespace zarvo
