// The sanitizer settings given to a program that a test starts, so that a sanitized child checks
// what its parent checks at a fraction of the cost.
#pragma once

#include <string>
#include <vector>

namespace zarvo::testing {

// "ASAN_OPTIONS=…" and, where the test has one, "UBSAN_OPTIONS=…" for a child's environment;
// empty in a build without the sanitizers. The child runs with the tests' own cut quarantine
// (ZARVO_TEST_ASAN_OPTIONS in cmake/ZarvoTargets.cmake), which halves a sanitized `zarvo search`'s
// processor time and cuts its memory from 500 MiB to 140 MiB with every check still on. The
// test's own settings come after these and win where both set one option, so that CI's (abort on
// error, leak checks, strict string checks) reach the child as they reach the test.
std::vector<std::string> child_sanitizer_environment();

}  // namespace zarvo::testing
