// Sanitizer settings for the programs that tests start.
#include "support/child_sanitizer.h"

#include <stdlib.h>

#include <string_view>

namespace zarvo::testing {

std::vector<std::string> child_sanitizer_environment() {
  constexpr std::string_view kOurs = ZARVO_TEST_ASAN_OPTIONS;  // empty without the sanitizers
  if (kOurs.empty()) return {};
  std::vector<std::string> environment = {"ASAN_OPTIONS=" + std::string(kOurs)};
  if (const char* own = ::getenv("ASAN_OPTIONS"); own != nullptr && *own != '\0') {
    environment.back() += std::string(":") + own;
  }
  if (const char* own = ::getenv("UBSAN_OPTIONS"); own != nullptr && *own != '\0') {
    environment.push_back(std::string("UBSAN_OPTIONS=") + own);
  }
  return environment;
}

}  // namespace zarvo::testing
