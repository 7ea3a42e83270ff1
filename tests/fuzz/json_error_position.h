// The property every JSON refusal must keep: the line and column it names lie inside the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo::fuzz {

// The line exists and the column does not run past its end: the position is a byte offset of the
// text (its end included) that is not past the line's line break.
inline void check_json_error_position(const JsonReadError& error, std::string_view text,
                                      std::string_view what) {
  std::size_t line_start = 0;
  for (std::size_t line = 1; line < error.line; ++line) {
    const std::size_t newline = text.find('\n', line_start);
    check(newline != std::string_view::npos, "an error's line lies inside the text", text,
          std::string(what) + ": " + error.to_string());
    line_start = newline + 1;
  }
  const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
  check(line_start + error.column <= line_end, "an error's column lies inside its line", text,
        std::string(what) + ": " + error.to_string());
}

}  // namespace zarvo::fuzz
