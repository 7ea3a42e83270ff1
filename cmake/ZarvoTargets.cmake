include(GoogleTest)
# Helpers that give every target of our own the same warnings and layout.

set(ZARVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough -Werror)

# zarvo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates the static library zarvo_<name> whose include root is src/.
function(zarvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(zarvo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zarvo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zarvo_${name} PRIVATE ${ZARVO_WARNINGS})
  target_compile_definitions(zarvo_${name} PUBLIC BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(zarvo_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zarvo_test(<name> SOURCES ... DEPS ...)
# Creates a GoogleTest executable and registers its tests with CTest.
function(zarvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Tests build records with designated initializers that leave the other fields at their defaults.
  target_compile_options(${name} PRIVATE ${ZARVO_WARNINGS} -Wno-missing-field-initializers)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# zarvo_bench(<name> SOURCES ... DEPS ...)
function(zarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZARVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
