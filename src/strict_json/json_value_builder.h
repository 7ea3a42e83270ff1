// Reading any JSON value into an in-memory value through the strict reader. The reader refuses
// nesting past its depth limit before anything recurses deeper, so no value built here is deeper
// than that limit, and copying, comparing or writing it stays within the stack.
#pragma once

#include <nlohmann/json.hpp>

#include "strict_json/strict_json_reader.h"

namespace zarvo {

// Reads the next value. An object refuses a repeated key with "duplicate field `<key>`" unless
// `last_key_wins`, which keeps the last value in the place of the first key.
template <class Json>
JsonReadResult<Json> read_json_value(StrictJsonReader& reader, bool last_key_wins);

extern template JsonReadResult<nlohmann::json> read_json_value(StrictJsonReader&, bool);
extern template JsonReadResult<nlohmann::ordered_json> read_json_value(StrictJsonReader&, bool);

}  // namespace zarvo
