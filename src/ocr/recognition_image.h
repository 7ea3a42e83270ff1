// Preparing an image for text recognition: decoding a JPEG or PNG file chosen by its extension,
// resizing with a triangle filter, converting to 8-bit luma and copying a rectangle out of it.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text_recognizer.h"

namespace zarvo {

// A decoded image in its own pixel layout: 1 to 4 interleaved 8-bit channels (gray, gray+alpha,
// RGB, RGBA), rows top first and packed.
struct PixelImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

struct ImageError {
  std::string message;
};

[[noreturn]] void throw_exception_from_error(const ImageError& error,
                                             const boost::source_location& location);

// Decodes the file as the format its extension names, compared without regard to ASCII case:
// "jpg" and "jpeg" for JPEG, "png" for PNG. Other extensions, unreadable files and bytes that are
// not an image of that format fail.
boost::system::result<PixelImage, ImageError> decode_image_file(const std::filesystem::path& path);

// The image resized to exactly width x height (both at least 1) with a triangle filter; fails
// only when the resizer cannot allocate its buffers.
boost::system::result<PixelImage, ImageError> resize_image(const PixelImage& image,
                                                           std::uint32_t width,
                                                           std::uint32_t height);

// The image as 8-bit luma; alpha is ignored.
platform::GrayscaleImage to_luma(const PixelImage& image);

// A copy of the rectangle at (x0, y0), which must lie inside the image.
platform::GrayscaleImage copy_rectangle(const platform::GrayscaleImage& image, std::uint32_t x0,
                                        std::uint32_t y0, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace zarvo
