// Random hexadecimal texts; the system source is OpenSSL's RAND_bytes.
#include "app_infra/capture_index_key_store/random_hex.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zarvo::key_store {

RandomBytes system_random_bytes() {
  return [](std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // A key or id that is not random is worse than no process at all: stop rather than go on.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
      std::fputs("the system's random source failed\n", stderr);
      std::abort();
    }
  };
}

std::string random_hex(std::size_t byte_count) {
  return random_hex(byte_count, system_random_bytes());
}

std::string random_hex(std::size_t byte_count, const RandomBytes& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<std::uint8_t> bytes(byte_count);
  random(bytes);
  std::string text;
  text.reserve(byte_count * 2);
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace zarvo::key_store
