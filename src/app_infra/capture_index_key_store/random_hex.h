// Random texts for capture index ids and keys, from an injectable source of random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zarvo::key_store {

// Fills the span with random bytes.
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

// The operating system's cryptographic random source.
RandomBytes system_random_bytes();

// `byte_count` random bytes written in order as two lowercase hexadecimal digits each.
std::string random_hex(std::size_t byte_count);
std::string random_hex(std::size_t byte_count, const RandomBytes& random);

}  // namespace zarvo::key_store
