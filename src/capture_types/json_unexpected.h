// How a JSON value that a reader did not expect is named in its error ("integer `5`",
// "string \"x\"", "map"), in the words of the desktop app's own JSON tooling.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zarvo {

std::string describe_unexpected_json(const nlohmann::ordered_json& value);

// "invalid type: <value>, expected <expected>".
std::string invalid_json_type(const nlohmann::ordered_json& value, const std::string& expected);

}  // namespace zarvo
