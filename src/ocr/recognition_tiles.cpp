// Tile geometry, box mapping and reading order of tiled recognition.
#include "ocr/recognition_tiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvo {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// index * size, saturated at the unsigned 32-bit maximum.
std::uint32_t tile_origin(std::uint32_t index, std::uint64_t size) {
  return static_cast<std::uint32_t>(std::min(std::uint64_t{index} * size, kU32Max));
}

std::uint64_t nominal_size(std::uint32_t side, std::uint32_t count) {
  return std::max<std::uint64_t>(1, (std::uint64_t{side} + count - 1) / count);
}

// -1 when a comes first, 1 when b does, 0 when neither. Numbers compare by `before`; a value that
// is not a number follows every number and ties with another such value.
template <class Before>
int compare_key(double a, double b, Before before) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  if (before(a, b)) return -1;
  if (before(b, a)) return 1;
  return 0;
}

double top_edge(const OcrObservation& observation) {
  return observation.bounding_box.y + observation.bounding_box.height;
}

}  // namespace

std::vector<TileRect> tile_grid(std::uint32_t width, std::uint32_t height, std::uint32_t rows,
                                std::uint32_t columns) {
  const std::uint64_t tile_width = nominal_size(width, std::max<std::uint32_t>(1, columns));
  const std::uint64_t tile_height = nominal_size(height, std::max<std::uint32_t>(1, rows));
  std::vector<TileRect> tiles;
  // Origins grow with the index, so the first one outside the image ends its row or column.
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t y0 = tile_origin(r, tile_height);
    if (y0 >= height) break;
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::uint32_t x0 = tile_origin(c, tile_width);
      if (x0 >= width) break;
      tiles.push_back(TileRect{
          x0, y0, static_cast<std::uint32_t>(std::min<std::uint64_t>(tile_width, width - x0)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(tile_height, height - y0))});
    }
  }
  return tiles;
}

OcrBoundingBox map_tile_box(const OcrBoundingBox& box, const TileRect& tile,
                            std::uint32_t image_width, std::uint32_t image_height) {
  const double tile_width = tile.width;
  const double tile_height = tile.height;
  const double width = image_width;
  const double height = image_height;
  // Boxes have a lower-left origin, tiles a top-left one: the tile's bottom lies
  // H - y0 - height pixels above the image's bottom edge.
  const double bottom = static_cast<double>(image_height - tile.y0 - tile.height);
  return OcrBoundingBox{(box.x * tile_width + tile.x0) / width,
                        (box.y * tile_height + bottom) / height, box.width * tile_width / width,
                        box.height * tile_height / height};
}

void sort_into_reading_order(std::vector<OcrObservation>& observations) {
  std::stable_sort(observations.begin(), observations.end(),
                   [](const OcrObservation& a, const OcrObservation& b) {
                     const int by_top = compare_key(top_edge(a), top_edge(b),
                                                    [](double p, double q) { return p > q; });
                     if (by_top != 0) return by_top < 0;
                     return compare_key(a.bounding_box.x, b.bounding_box.x,
                                        [](double p, double q) { return p < q; }) < 0;
                   });
}

}  // namespace zarvo
