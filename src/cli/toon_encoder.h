// The TOON form of an envelope (token-oriented object notation): two spaces per level, the comma
// as delimiter, key folding off, tabular forms wherever objects share one shape.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_error.h"

namespace zarvo {

// The TOON text of `value`, without a final line break (an empty object is the empty text).
// Text that is not UTF-8 fails with `output_serialization_failed`; nothing is thrown.
CliResult<std::string> encode_toon(const nlohmann::ordered_json& value);

}  // namespace zarvo
