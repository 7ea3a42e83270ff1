// Image decoding and preparation for text recognition, over stb_image and stb_image_resize.
#include "ocr/recognition_image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "ocr/display_path.h"
#include "text/utf8_decode.h"

namespace zarvo {

namespace {

// Only these two formats are decoded; format_of picks one from the extension alone.
enum class ImageFormat { Jpeg, Png };

// Lowers only A to Z and leaves every other byte as it is, so "JPG" becomes "jpg" while non-ASCII
// extensions never match.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

boost::system::result<ImageFormat, ImageError> format_of(const std::filesystem::path& path) {
  // The extension keeps its leading dot, which substr(1) drops; a name with no extension,
  // including a dot-file such as ".png", fails here before the file is opened.
  const std::string extension = path.extension().string();
  if (extension.empty()) {
    return ImageError{"the image format could not be determined from the file name " +
                      display_path(path)};
  }
  const std::string name = ascii_lower(extension.substr(1));
  if (name == "jpg" || name == "jpeg") return ImageFormat::Jpeg;
  if (name == "png") return ImageFormat::Png;
  // The unsupported name is shown as written, not lowered, and goes through to_utf8_lossy because
  // path bytes need not be UTF-8.
  return ImageError{"the image format \"" + text::to_utf8_lossy(extension.substr(1)) +
                    "\" is not supported"};
}

// Each decoder reads only its own format: a PNG file named .jpg does not decode.
bool has_signature(const std::string& bytes, ImageFormat format) {
  constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
  const std::string_view signature = format == ImageFormat::Png ? kPng : kJpeg;
  // Bytes shorter than the signature give a shorter view that cannot compare equal, so an empty
  // file fails.
  return std::string_view(bytes).substr(0, signature.size()) == signature;
}

boost::system::result<std::string, ImageError> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Open failures report errno's system message before the path.
  if (!in) {
    return ImageError{std::error_code(errno, std::system_category()).message() + ": " +
                      display_path(path)};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return ImageError{"failed to read " + display_path(path)};
  // In place: a text converts into an ImageError as well.
  return {boost::system::in_place_value, std::move(bytes)};
}

}  // namespace

// Boost.System's result calls this, found by argument-dependent lookup, when value() is taken from
// a result holding an ImageError.
void throw_exception_from_error(const ImageError& error, const boost::source_location&) {
  throw std::logic_error("unchecked image error: " + error.message);
}

boost::system::result<PixelImage, ImageError> decode_image_file(const std::filesystem::path& path) {
  // Checks run cheapest first: extension, whole-file read, signature, size limit, then the actual
  // decode.
  auto format = format_of(path);
  if (!format) return format.error();
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  const char* format_name = *format == ImageFormat::Png ? "PNG" : "JPEG";
  if (!has_signature(*bytes, *format)) {
    return ImageError{std::string("the file is not a ") + format_name +
                      " image: " + display_path(path)};
  }
  // stb_image takes the length as an int, so a larger buffer is refused before the cast would
  // wrap.
  if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return ImageError{std::string("the ") + format_name +
                      " file is too large: " + display_path(path)};
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // Requesting 0 components keeps the file's own channel count, reported in channels; the
  // unique_ptr frees the stb buffer on every return below.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                            static_cast<int>(bytes->size()), &width, &height, &channels, 0),
      &stbi_image_free);
  if (!decoded) {
    return ImageError{std::string(format_name) + " decoding failed (" + stbi_failure_reason() +
                      "): " + display_path(path)};
  }
  PixelImage image{
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels, {}};
  // Computed in size_t so large images do not overflow int: 4000 x 3000 RGB is 36,000,000 bytes.
  const std::size_t size =
      std::size_t{image.width} * image.height * static_cast<std::size_t>(channels);
  image.pixels.assign(decoded.get(), decoded.get() + size);
  return image;
}

boost::system::result<PixelImage, ImageError> resize_image(const PixelImage& image,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  PixelImage out{width, height, image.channels, {}};
  // The output keeps the input's channel count; stride 0 tells the resizer rows are packed, and
  // STBIR_ALPHA_CHANNEL_NONE treats every channel alike.
  out.pixels.resize(std::size_t{width} * height * static_cast<std::size_t>(image.channels));
  const int resized = stbir_resize_uint8_generic(
      image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0,
      out.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0, image.channels,
      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
      nullptr);
  if (resized == 0) return ImageError{"the image could not be resized"};
  return out;
}

platform::GrayscaleImage to_luma(const PixelImage& image) {
  platform::GrayscaleImage gray{image.width, image.height, {}};
  const std::size_t count = std::size_t{image.width} * image.height;
  gray.pixels.resize(count);
  const auto channels = static_cast<std::size_t>(image.channels);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = image.pixels.data() + i * channels;
    // One- and two-channel images are gray or gray plus alpha, so the first byte already is the
    // luma.
    if (channels < 3) {
      gray.pixels[i] = pixel[0];
    } else {
      // Rec. 709 luma weights in ten-thousandths, rounded to nearest.
      const std::uint32_t luma = 2126U * pixel[0] + 7152U * pixel[1] + 722U * pixel[2];
      // Adding 5000 rounds the ten-thousandths to nearest: white 255,255,255 gives (2,550,000 +
      // 5000) / 10000 = 255, and pure red gives (542,130 + 5000) / 10000 = 54.
      gray.pixels[i] = static_cast<std::uint8_t>((luma + 5000U) / 10000U);
    }
  }
  return gray;
}

platform::GrayscaleImage copy_rectangle(const platform::GrayscaleImage& image, std::uint32_t x0,
                                        std::uint32_t y0, std::uint32_t width,
                                        std::uint32_t height) {
  platform::GrayscaleImage tile{width, height, {}};
  // Reserved once so the per-row inserts do not reallocate.
  tile.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Rows are packed, so each tile row is one range starting at (y0 + row) * image width + x0; in
    // a 10-wide image, x0 2 and y0 1 start at 12.
    const auto begin = image.pixels.begin() +
                       static_cast<std::ptrdiff_t>(std::size_t{y0 + row} * image.width + x0);
    tile.pixels.insert(tile.pixels.end(), begin, begin + width);
  }
  return tile;
}

}  // namespace zarvo
