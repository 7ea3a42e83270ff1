// The value of a benchmark's --runs=N option, read the same way by every benchmark that takes one.
#pragma once

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace zarvo::bench {

// N of --runs=N: a positive whole number with nothing after it. Throws std::invalid_argument.
inline int runs_value(std::string_view text) {
  int runs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
  if (error != std::errc() || end != text.data() + text.size() || runs < 1) {
    throw std::invalid_argument("--runs takes a positive whole number");
  }
  return runs;
}

}  // namespace zarvo::bench
