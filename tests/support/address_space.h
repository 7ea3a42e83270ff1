// A limit on a test process's address space: what the process holds now, and whether such a
// limit can hold at all in this build.
#pragma once

#include <cstddef>

namespace zarvo::testing {

// The bytes of address space the calling process holds now.
std::size_t address_space_now();

// False in a sanitized build, whose shadow memory leaves no address space to limit.
bool address_space_can_be_limited();

}  // namespace zarvo::testing
