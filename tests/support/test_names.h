// Names of the entries of a parameterized test, made from the labels of its table's rows.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::testing {

// `label` as a test name: its letters and digits, each run of anything else one '_'
// ("no grant: approved after 0.1 s" is "no_grant_approved_after_0_1_s").
inline std::string test_name(std::string_view label) {
  std::string name;
  for (const char ch : label) {
    const bool word =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (word) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace zarvo::testing
