include(GoogleTest)
# Helpers that give every target of our own the same warnings and layout.

set(ZARVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough -Werror)

# Precompiled headers: the heavy system and third-party headers that most units include, parsed
# once per build instead of once per unit. zarvo_pch carries them for libraries and programs,
# zarvo_test_pch adds GoogleTest for the tests; every other target reuses one of the two, which
# needs its flags to match theirs, so both are built with the warnings, definitions and (through
# the directory-wide options set before this file is included) sanitizer flags of the rest. Every
# file still includes what it uses: -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(ZARVO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <span> <string> <string_view> <system_error> <unordered_map>
  <utility> <variant> <vector>
  <boost/system/result.hpp> <boost/assert/source_location.hpp>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/redirect_error.hpp> <boost/asio/steady_timer.hpp> <boost/asio/this_coro.hpp>
  <boost/asio/use_awaitable.hpp>
  <nlohmann/json.hpp>)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zarvo_pch.cpp
     CONTENT "// The unit that the shared precompiled headers are built beside.\n")

add_library(zarvo_pch OBJECT ${PROJECT_BINARY_DIR}/zarvo_pch.cpp)
target_compile_options(zarvo_pch PRIVATE ${ZARVO_WARNINGS} ${ZARVO_COVERAGE_OPTIONS} -pthread)
target_compile_definitions(zarvo_pch PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(zarvo_pch PRIVATE Boost::headers nlohmann_json::nlohmann_json)
target_precompile_headers(zarvo_pch PRIVATE ${ZARVO_PCH_HEADERS})

# Tests build records with designated initializers that leave the other fields at their defaults.
# The tests' own code is built at -O0 in every build: it only drives the libraries under test,
# which keep the build's optimization, and it builds in about half the time.
set(ZARVO_TEST_OPTIONS ${ZARVO_WARNINGS} -Wno-missing-field-initializers -O0)
# AddressSanitizer's settings for the tests and the programs they start, before the caller's own:
# every check stays on; only the quarantine that keeps freed memory poisoned before its reuse is
# cut from 256 MiB to 32 MiB, which takes half to two thirds of the processor time of a test or a
# `zarvo` run that opens an encrypted index, and most of its memory. Empty without the sanitizers.
set(ZARVO_TEST_ASAN_OPTIONS "")
if(ZARVO_SANITIZE)
  set(ZARVO_TEST_ASAN_OPTIONS "quarantine_size_mb=32")
endif()

add_library(zarvo_test_pch OBJECT ${PROJECT_BINARY_DIR}/zarvo_pch.cpp)
target_compile_options(zarvo_test_pch PRIVATE ${ZARVO_TEST_OPTIONS} -pthread)
target_compile_definitions(zarvo_test_pch PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(zarvo_test_pch
  PRIVATE Boost::headers nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
target_precompile_headers(zarvo_test_pch
  PRIVATE ${ZARVO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# zarvo_reuse_pch(<target> <zarvo_pch or zarvo_test_pch>) builds the target over the shared
# precompiled headers. -pthread, which some packages' flags bring to some targets only, is given to
# every one, as a header set and its users must agree on it; the coverage counters go with
# zarvo_pch, the libraries' header set, and not with the tests'.
function(zarvo_reuse_pch target pch)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  target_compile_options(${target} PRIVATE -pthread)
  if(pch STREQUAL "zarvo_pch")
    target_compile_options(${target} PRIVATE ${ZARVO_COVERAGE_OPTIONS})
  endif()
endfunction()

# zarvo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates the static library zarvo_<name> whose include root is src/.
function(zarvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(zarvo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zarvo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zarvo_${name} PRIVATE ${ZARVO_WARNINGS})
  target_compile_definitions(zarvo_${name} PUBLIC BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(zarvo_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zarvo_reuse_pch(zarvo_${name} zarvo_pch)
endfunction()

# zarvo_test(<name> SOURCES ... DEPS ...)
# Creates a GoogleTest executable and registers its tests with CTest.
function(zarvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZARVO_TEST_OPTIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  zarvo_reuse_pch(${name} zarvo_test_pch)
  if(ZARVO_SANITIZE)
    # The caller's own settings come after ours and win where both set one option.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_prepend:${ZARVO_TEST_ASAN_OPTIONS}:")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zarvo_bench(<name> SOURCES ... DEPS ...)
function(zarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZARVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  zarvo_reuse_pch(${name} zarvo_pch)
endfunction()
