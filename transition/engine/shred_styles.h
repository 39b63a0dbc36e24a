// Region builders of the diagonal, speckle and random-square styles
// (100..117 and 123..127 are drawn through the regions they make).
//
// The speckle and random-square builders draw from the process-wide generator
// (base/random.h) in a fixed order, given with each builder, so a run seeded
// with a fixed value is reproducible; every frame draws afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "transition/engine/region.h"

namespace tovrin {

// The triangle (x1, y1), (x2, y2), (x3, y3), filled with the non-zero winding
// rule and the pixel rule of Region::Polygon. A degenerate triangle (two
// vertices equal, or all three on a line) is an empty region, still a region.
Region BuildTriangleRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// Strips that advance with the reach X (hmode != 0: horizontal strips, from
// the right for hmode 1, from the left otherwise) or Y (vmode != 0: vertical
// strips, from the bottom for vmode 1, from the top otherwise), with square
// specks scattered ahead of their edge.
//
// Strips are f = max(2, (size div 10) div 20) pixels thick and start every
// f div 2 pixels. Ahead of each strip, the speck k squares ahead (k from
// k0 = (size div 10) div f down to 1) is drawn with Random(k) <= limit, where
// limit is 1 within the first three quarters of the speck reach and 0 beyond:
// one draw per k per strip, every horizontal strip top to bottom before every
// vertical strip left to right. Once the reach equals the size no speck is
// drawn (and none is taken from the generator).
//
// Returns no region when both modes are 0 or the picture has no rows
// (columns) for the strips of the mode asked for.
std::optional<Region> BuildSpeckleRegion(int32_t x, int32_t y, int32_t w, int32_t h, int hmode,
                                         int vmode);

// Squares of side 2d centred on the points of a grid of step
// d = max(1, min(W, H) div 50 + P div 10); each grid point is chosen when
// Random(100) < P, one draw per point, columns left to right and inside each
// column top to bottom. Returns no region when no point is chosen (always so
// at P = 0).
std::optional<Region> BuildRandomSquaresRegion(int32_t w, int32_t h, int32_t progress);

// The rectangles whose union BuildSpeckleRegion and BuildRandomSquaresRegion
// return, with the same draws from the generator (rectangles with no area
// kept); no rectangles (std::nullopt) where those give no region.
std::optional<std::vector<Rect>> SpeckleRects(int32_t x, int32_t y, int32_t w, int32_t h, int hmode,
                                              int vmode);
std::optional<std::vector<Rect>> RandomSquareRects(int32_t w, int32_t h, int32_t progress);

}  // namespace tovrin
