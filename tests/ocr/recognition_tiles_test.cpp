// Tile geometry, the mapping of tile boxes back to the image, and the reading order of tiled
// lines, including grids far larger than the image and boxes that hold no number.
#include "ocr/recognition_tiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvo {
namespace {

// The cases expect each tile to be the image size divided by the count, rounded up, with the last
// tile clipped to the edge. For 5 pixels in 2 columns that gives tiles of 3 and 2. With kMax
// columns over 3 pixels the rounded-up size is 1, so the cases also expect that rounding to work
// at the top of the 32-bit range. For the widest image, 4294967295 / 2 rounds up to 2147483648,
// which leaves 2147483647 for the second tile.
TEST(TileGrid, CutsRowByRowAndLeavesOutTilesPastTheEdge) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* name;
    std::uint32_t width, height, rows, columns;
    std::vector<TileRect> tiles;
  };
  const Case cases[] = {
      {"one tile", 7, 3, 1, 1, {{0, 0, 7, 3}}},
      {"5 pixels in 4 columns: tiles of 2 at 0, 2, 4; the fourth would start at 6",
       5,
       1,
       1,
       4,
       {{0, 0, 2, 1}, {2, 0, 2, 1}, {4, 0, 1, 1}}},
      {"2 rows of a 100 pixel image", 10, 100, 2, 1, {{0, 0, 10, 50}, {0, 50, 10, 50}}},
      {"uneven rows and columns",
       5,
       5,
       2,
       2,
       {{0, 0, 3, 3}, {3, 0, 2, 3}, {0, 3, 3, 2}, {3, 3, 2, 2}}},
      {"a grid of the largest size gives one tile per pixel",
       3,
       2,
       kMax,
       kMax,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}}},
      {"the widest image in two columns",
       kMax,
       1,
       1,
       2,
       {{0, 0, 2147483648U, 1}, {2147483648U, 0, 2147483647U, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole vector is compared, so both the tile count and the row-by-row, left-to-right order
    // must match.
    EXPECT_EQ(tile_grid(c.width, c.height, c.rows, c.columns), c.tiles);
  }
}

// Tile rectangles are in pixels with y counted down from the top, while boxes are fractions of the
// tile with y counted up from the bottom. In the inner-tile case, x = (3 + 0.5·2) / 5 = 0.8 and y
// = (5 − 0 − 3 + 0.5·3) / 5 = 0.7. The width is 0.5·2 / 5 = 0.2 and the height is 0.5·3 / 5 = 0.3.
TEST(TileBoxMapping, MapsTileBoxesToTheWholeImageWithALowerLeftOrigin) {
  struct Case {
    const char* name;
    TileRect tile;
    std::uint32_t width, height;
    OcrBoundingBox box;
    OcrBoundingBox mapped;
  };
  const Case cases[] = {
      {"the lower of two rows sits at the bottom",
       {0, 50, 10, 50},
       10,
       100,
       {0, 0, 1, 1},
       {0, 0, 1, 0.5}},
      {"the upper of two rows starts half way up",
       {0, 0, 10, 50},
       10,
       100,
       {0, 0, 1, 1},
       {0, 0.5, 1, 0.5}},
      {"a short last column", {4, 0, 1, 1}, 5, 1, {0.5, 0.25, 1, 0.5}, {0.9, 0.25, 0.2, 0.5}},
      {"an inner tile of a 2x2 grid",
       {3, 0, 2, 3},
       5,
       5,
       {0.5, 0.5, 0.5, 0.5},
       {0.8, 0.7, 0.2, 0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OcrBoundingBox mapped = map_tile_box(c.box, c.tile, c.width, c.height);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, because results such as 0.9 and 0.7
    // come out of divisions and are not exact.
    EXPECT_DOUBLE_EQ(mapped.x, c.mapped.x);
    EXPECT_DOUBLE_EQ(mapped.y, c.mapped.y);
    EXPECT_DOUBLE_EQ(mapped.width, c.mapped.width);
    EXPECT_DOUBLE_EQ(mapped.height, c.mapped.height);
  }
}

// Each observation gets a fixed width of 0.1 and a confidence of 1, so only x, y and height matter
// here. Its top edge is y + height.
OcrObservation at(std::string text, double x, double y, double height) {
  return OcrObservation{std::move(text), {x, y, 0.1, height}, 1.0F};
}

// Every text is followed by a space, so the expected strings end with one too.
std::string texts(const std::vector<OcrObservation>& observations) {
  std::string out;
  for (const auto& observation : observations) out += observation.text + " ";
  return out;
}

TEST(ReadingOrder, HigherLinesFirstThenLeftToRightAndTiesKeepTileOrder) {
  std::vector<OcrObservation> lines = {
      at("low-right", 0.6, 0.1, 0.1), at("top-right", 0.5, 0.5, 0.25),
      at("low-left", 0.1, 0.1, 0.1),  at("top-left", 0.2, 0.25, 0.5),  // same top edge, 0.75
      at("tie-a", 0.3, 0.4, 0.1),     at("tie-b", 0.3, 0.4, 0.1),
  };
  // The sort puts the higher top edge first, then the smaller x. tie-a and tie-b are equal in both
  // keys, so they stay in input order only if the sort keeps ties stable.
  sort_into_reading_order(lines);
  EXPECT_EQ(texts(lines), "top-left top-right tie-a tie-b low-left low-right ");
}

TEST(ReadingOrder, BoxesWithoutNumbersSortLastAndTheOrderStaysConsistent) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  std::vector<OcrObservation> lines;
  // Enough elements for the sort to take its merging path, with unordered edges throughout.
  for (int i = 0; i < 200; ++i) {
    // Every seventh line has a NaN y, which makes its top edge NaN. Every fifth line has a NaN x,
    // so some lines lack one number or both.
    const double y = (i % 7 == 0) ? kNan : (i % 13) / 13.0;
    const double x = (i % 5 == 0) ? kNan : (i % 11) / 11.0;
    lines.push_back(at(std::to_string(i), x, y, 0.05));
  }
  sort_into_reading_order(lines);
  ASSERT_EQ(lines.size(), 200u);
  // This is the same top edge the sort orders by, recomputed here to check the result.
  const auto top = [](const OcrObservation& o) { return o.bounding_box.y + o.bounding_box.height; };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const double a = top(lines[i - 1]);
    const double b = top(lines[i]);
    // Once one line without a top edge appears, every later line must lack one too. This is what
    // puts those lines last.
    if (std::isnan(a)) {
      EXPECT_TRUE(std::isnan(b)) << "a number after a line without one, at " << i;
    } else if (!std::isnan(b)) {
      EXPECT_GE(a, b) << "at " << i;
      // x is compared only when both neighbours have one. Where a NaN x falls among lines with
      // equal tops is not checked.
      if (a == b && !std::isnan(lines[i - 1].bounding_box.x) &&
          !std::isnan(lines[i].bounding_box.x)) {
        EXPECT_LE(lines[i - 1].bounding_box.x, lines[i].bounding_box.x) << "at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zarvo
