// Cutting an image into a grid of tiles for recognition, mapping the boxes found in a tile back to
// the whole image, and sorting the lines of all tiles into reading order.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/ocr_output.h"

namespace zarvo {

// A tile's top-left corner in pixels from the image's left and top edges, and its actual size.
struct TileRect {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const TileRect&) const = default;
};

// The tiles of a rows x columns grid (each at least 1) over a width x height image, row by row and
// left to right. Nominal tiles are ceil(side / count) pixels (at least 1); a tile that starts at
// or past the image edge is left out, and so is every tile after it in its row or column, so a
// grid far larger than the image costs nothing.
std::vector<TileRect> tile_grid(std::uint32_t width, std::uint32_t height, std::uint32_t rows,
                                std::uint32_t columns);

// A box normalized to the tile (lower-left origin) as a box normalized to the whole image.
OcrBoundingBox map_tile_box(const OcrBoundingBox& box, const TileRect& tile,
                            std::uint32_t image_width, std::uint32_t image_height);

// Stable sort: higher top edge (y + height) first, then smaller x. A top edge or x that is not a
// number sorts after every number and ties with other such values, so the order stays a strict
// weak ordering whatever the boxes hold.
void sort_into_reading_order(std::vector<OcrObservation>& observations);

}  // namespace zarvo
