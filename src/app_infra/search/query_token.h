// QueryToken: one whitespace-separated piece of a search query, with its quoting resolved.
#pragma once

#include <cstdint>
#include <string>

namespace zarvo::search {

struct QueryToken {
  std::string text;  // quote marks removed; a doubled quote inside a quoted section is one quote
  std::string raw;   // exactly as typed, quote marks included
  std::uint32_t start = 0;  // in Unicode scalar values from the start of the query
  std::uint32_t end = 0;    // one past the last character
  bool quoted = false;      // at least one quoted section and no character outside one

  bool operator==(const QueryToken&) const = default;
};

}  // namespace zarvo::search
