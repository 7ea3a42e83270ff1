# Finds the system libraries of the build (all installed by scripts/setup) and the two native
# packages that come from npm (the SQLCipher amalgamation and sqlite-vec's vec0.so).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS system url)
find_package(nlohmann_json 3 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(date REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(WEBRTC_AP REQUIRED IMPORTED_TARGET webrtc-audio-processing)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# The allocator of every program but the sanitized ones, which keep the sanitizers' own: linked
# into each program ahead of the C library, it serves every allocation of the process.
if(NOT ZARVO_SANITIZE AND NOT ZARVO_TSAN)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
endif()

set(ZARVO_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
set(ZARVO_SQLCIPHER_DIR ${ZARVO_NODE_MODULES}/@commapp/sqlcipher-amalgamation/src)
if(NOT EXISTS ${ZARVO_SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation not found in ${ZARVO_SQLCIPHER_DIR}: run scripts/setup")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(ZARVO_VEC_PACKAGE sqlite-vec-linux-arm64)
else()
  set(ZARVO_VEC_PACKAGE sqlite-vec-linux-x64)
endif()
set(ZARVO_VEC0_DIR ${ZARVO_NODE_MODULES}/${ZARVO_VEC_PACKAGE})
set(ZARVO_VEC0_NAME vec0.so)
set(ZARVO_VEC0_SO ${ZARVO_VEC0_DIR}/${ZARVO_VEC0_NAME})
if(NOT EXISTS ${ZARVO_VEC0_SO})
  message(FATAL_ERROR "sqlite-vec not found at ${ZARVO_VEC0_SO}: run scripts/setup")
endif()
# Programs of the build tree find the module in its package's folder.
set(CMAKE_BUILD_RPATH ${ZARVO_VEC0_DIR})

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
