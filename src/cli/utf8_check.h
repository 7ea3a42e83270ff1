// UTF-8 validation for the YAML and TOON writers, which must refuse text that is not UTF-8 instead
// of writing bytes that no reader of either format accepts. The texts follow the JSON writer's.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// Nothing when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF); otherwise the error text naming the first offending byte.
std::optional<std::string> utf8_error(std::string_view text);

// The error of the first key or string in `value` that is not UTF-8, or of a value that has no
// text form (binary data); nothing when every text is well formed.
std::optional<std::string> tree_text_error(const nlohmann::ordered_json& value);

}  // namespace zarvo
