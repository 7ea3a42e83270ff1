// Small PNG and JPEG files written by the tests themselves, with known pixels.
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zarvo::testing {

// Interleaved 8-bit pixels of `channels` channels, rows top first.
inline void write_png(const std::filesystem::path& path, int width, int height, int channels,
                      const std::vector<std::uint8_t>& pixels) {
  if (stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels) == 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

inline void write_jpeg(const std::filesystem::path& path, int width, int height, int channels,
                       const std::vector<std::uint8_t>& pixels) {
  if (stbi_write_jpg(path.c_str(), width, height, channels, pixels.data(), 100) == 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// A one-channel image whose every pixel has the value `gray`.
inline void write_gray_png(const std::filesystem::path& path, int width, int height,
                           std::uint8_t gray = 128) {
  write_png(path, width, height, 1,
            std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, gray));
}

}  // namespace zarvo::testing
