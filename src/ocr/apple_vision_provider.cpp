// The platform recognizer: image preparation, tiling and output assembly around the platform's
// text recognition.
#include "ocr/apple_vision_provider.h"

#include <cmath>

#include "ocr/recognition_image.h"
#include "ocr/recognition_tiles.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

// One name serves as both the output's provider and its provenance.
constexpr std::string_view kProvider = "apple_vision";

OcrError decode_failed(const ImageError& error) {
  return OcrError::Provider("Apple Vision OCR image decode failed: " + error.message);
}

// The decoded image scaled so that its longer side is at most `max_side`, in its own layout.
boost::system::result<PixelImage, ImageError> limit_size(PixelImage image, std::uint32_t max_side) {
  // Both sides are scaled by one factor, each rounded and kept at least 1. A 3600x900 image with
  // max_side 1800 gets factor 0.5 and becomes 1800x450, and a 5000x1 image keeps height 1. An
  // image already within the limit comes back without a resize.
  const std::uint32_t longest = std::max(image.width, image.height);
  if (longest <= max_side) return image;
  const double factor = static_cast<double>(max_side) / static_cast<double>(longest);
  const auto scaled = [&](std::uint32_t side) {
    return std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::round(static_cast<double>(side) * factor)));
  };
  return resize_image(image, scaled(image.width), scaled(image.height));
}

// A box with non-negative width and height covering the same area.
OcrBoundingBox standardized(double x, double y, double width, double height) {
  // A negative extent moves the origin to the opposite edge: x 10 with width -4 becomes x 6 with
  // width 4. Height is handled the same way.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  return OcrBoundingBox{x, y, width, height};
}

std::vector<OcrObservation> recognized_observations(
    const std::vector<platform::RecognizedTextLine>& lines) {
  std::vector<OcrObservation> observations;
  // Lines that are only white space are dropped. Each kept line carries its trimmed text, a
  // standardized box and the recognizer's confidence unchanged.
  for (const platform::RecognizedTextLine& line : lines) {
    const std::string_view trimmed = text::trim_white_space(line.text);
    if (trimmed.empty()) continue;
    observations.push_back(OcrObservation{std::string(trimmed),
                                          standardized(line.x, line.y, line.width, line.height),
                                          line.confidence});
  }
  return observations;
}

// Each tile is copied out and recognized on its own. map_tile_box moves the tile-relative boxes
// into the whole image's frame. The first tile that fails ends the call with its error, and
// results from earlier tiles are discarded. The boxes of all tiles are then sorted together into
// reading order.
OcrResult<std::vector<OcrObservation>> recognize_tiles(
    const platform::TextRecognizer& recognizer, const platform::GrayscaleImage& image,
    const AppleVisionSettings& options, const platform::TextRecognitionSettings& settings) {
  std::vector<OcrObservation> all;
  for (const TileRect& tile :
       tile_grid(image.width, image.height, options.tile_rows, options.tile_columns)) {
    const platform::GrayscaleImage copy =
        copy_rectangle(image, tile.x0, tile.y0, tile.width, tile.height);
    auto found = perform_apple_vision_request(recognizer, copy, settings);
    if (!found) return found.error();
    for (OcrObservation& observation : *found) {
      observation.bounding_box =
          map_tile_box(observation.bounding_box, tile, image.width, image.height);
      all.push_back(std::move(observation));
    }
  }
  sort_into_reading_order(all);
  return all;
}

// The coroutine frame owns the recognizer pointer and the request. Recognition then runs as one
// synchronous call, with no suspension before it.
boost::asio::awaitable<OcrResult<OcrOutput>> run_recognition(
    std::shared_ptr<const platform::TextRecognizer> recognizer, OcrRequest request) {
  OcrResult<OcrOutput> output = recognize_apple_vision_impl(*recognizer, std::move(request));
  co_return output;
}

}  // namespace

boost::asio::awaitable<OcrResult<OcrOutput>> AppleVisionProvider::recognize(
    OcrRequest request) const {
  // Not a coroutine itself: the operation holds the recognizer, never this provider.
  return run_recognition(recognizer_, std::move(request));
}

// A recognizer error becomes a provider error that carries its message. On success the lines
// become observations through recognized_observations.
OcrResult<std::vector<OcrObservation>> perform_apple_vision_request(
    const platform::TextRecognizer& recognizer, const platform::GrayscaleImage& image,
    const platform::TextRecognitionSettings& settings) {
  auto lines = recognizer.recognize(image, settings);
  if (!lines) return OcrError::Provider(lines.error().message);
  return recognized_observations(*lines);
}

// Options are resolved first so that max_image_dimension bounds the image before the grayscale
// conversion. A failed decode and a failed resize are both reported as an image decode failure.
OcrResult<OcrOutput> recognize_apple_vision_impl(const platform::TextRecognizer& recognizer,
                                                 OcrRequest request) {
  const AppleVisionSettings options = resolve_apple_vision_options(request.options);
  const platform::TextRecognitionSettings settings{options.level, options.language_correction,
                                                   recognition_languages(request.language)};
  auto decoded = decode_image_file(request.image_path);
  if (!decoded) return decode_failed(decoded.error());
  auto sized = limit_size(std::move(*decoded), options.max_image_dimension);
  if (!sized) return decode_failed(sized.error());
  const platform::GrayscaleImage gray = to_luma(*sized);

  // Because resolve_apple_vision_options lifts both counts to at least 1, the <= 1 tests pick
  // exactly the 1x1 grid. That single-request path skips sort_into_reading_order and keeps the
  // order the recognizer returned.
  OcrResult<std::vector<OcrObservation>> observations =
      options.tile_rows <= 1 && options.tile_columns <= 1
          ? perform_apple_vision_request(recognizer, gray, settings)
          : recognize_tiles(recognizer, gray, options, settings);
  if (!observations) return observations.error();

  // The text joins the observation texts with one newline between them and none at the end, so no
  // observations give an empty text. It is built before the observations are moved into the
  // output.
  OcrOutput output;
  for (std::size_t i = 0; i < observations->size(); ++i) {
    if (i > 0) output.text += '\n';
    output.text += (*observations)[i].text;
  }
  output.provider = std::string(kProvider);
  output.observations = std::move(*observations);
  output.provenance = OcrProvenance{std::string(kProvider), std::nullopt};
  output.provider_version = recognizer.operating_system_version();
  return output;
}

}  // namespace zarvo
