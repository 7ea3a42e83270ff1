// The YAML form of an envelope: one block-style document without a start marker, keys in the
// order they were built, written by yaml-cpp.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/cli_error.h"

namespace zarvo {

// The YAML text of `value`, ending with one line break. Every string reads back as the same
// string under both YAML 1.1 and YAML 1.2 rules. Text that is not UTF-8 fails with
// `output_serialization_failed`; nothing is thrown.
CliResult<std::string> write_yaml(const nlohmann::ordered_json& value);

// Whether `text` may stand as a plain (unquoted) scalar: false for anything a YAML 1.1 or 1.2
// reader would resolve to another type (null, booleans with yes/no/on/off in any case, numbers in
// any base, sexagesimal, .inf/.nan, timestamps, merge and value keys) and for anything a reader
// would not keep as written (indicators, surrounding blanks, comments, line breaks).
bool yaml_plain_scalar_allowed(std::string_view text);

}  // namespace zarvo
