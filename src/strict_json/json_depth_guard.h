// A depth bound for documents read with the JSON library's own parser: the library builds nested
// values without a bound and copies them recursively, so a deep enough document overflows the
// stack while it is still being read. The guard stops that during parsing, at the strict reader's
// limit.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "strict_json/strict_json_reader.h"

namespace zarvo {

// The strict reader's message for a document nested too deep.
inline constexpr std::string_view kJsonTooDeepMessage = StrictJsonReader::kTooDeepMessage;

// A parser callback that drops, before anything of it is built, every object and array nested
// deeper than StrictJsonReader::kMaxDepth (the top-level value is level 1), notes that in
// `too_deep`, and hands every other event to `inner`. `too_deep` must outlive the parse.
template <class Json>
typename Json::parser_callback_t depth_guarded(bool& too_deep,
                                               typename Json::parser_callback_t inner) {
  return [&too_deep, inner = std::move(inner)](int depth, typename Json::parse_event_t event,
                                               Json& parsed) {
    // At the start of an object or array, `depth` counts the containers around it.
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (too_deep || (opens && static_cast<std::size_t>(depth) >= StrictJsonReader::kMaxDepth)) {
      too_deep = true;
      return false;
    }
    return inner(depth, event, parsed);
  };
}

}  // namespace zarvo
