// The stripe patterns of the bar and shred styles: regions made of 5-pixel
// bands of rows and of columns that sweep over the picture.
//
// Both builders start with no region and unite every stripe they make; the
// row part (horizontal stripes) is always built before the column part
// (vertical stripes). A mode of 0 adds nothing to its part, so with both
// modes 0 the result is no region (std::nullopt): nothing of the new picture
// is drawn. A stripe with no area still makes the result a region (empty).
// Stripes may reach past the picture; drawing clips.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "transition/engine/region.h"

namespace tovrin {

// Bars: rows cut into bands 5 pixels high, columns into bands 5 pixels wide,
// alternating even (0, 10, 20, ...) and odd (5, 15, 25, ...) bands.
//
// xe, ye: the horizontal and vertical reach, 0..2W and 0..2H. Up to W (H)
// the bars make their first pass over the even bands; beyond it the even
// bands are complete and the odd ones make the second pass. In the first
// pass a reach within s of the far edge completes the bands at once (the
// snap, s >= 0; pass 0 to never snap).
//
// hmode (rows) / vmode (columns):
//   0  nothing
//   1  even then odd bands from the right (bottom)
//   2  even then odd bands from the left (top)
//   3  single pass: even bands from the right (bottom) and odd bands from
//      the left (top) at once
//   4  even bands from the left (top), then odd ones from the right (bottom)
//   5  even bands from the right (bottom), then odd ones from the left (top)
// Mode 3 is meant for a reach of at most W (H); beyond it only the complete
// even bands are added.
std::optional<Region> BuildBarRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s,
                                     int hmode, int vmode);

// Shreds: stripes on a 5-pixel pitch, 5 + (size mod 5) pixels thick, whose
// moving edge is the reach plus a random jitter R1 - R2 with R1, R2 drawn
// from Random(J), J = size div 7 while the reach is below the size, else 0.
//
// xe, ye: the reach, 0..W and 0..H.
// hmode (rows) / vmode (columns):
//   0  nothing
//   1  from the right (bottom)
//   2  from the left (top)
//   3  out from the vertical (horizontal) centre line
//   4  and any other value: in from both sides (top and bottom)
//
// Draws from the process-wide generator, per stripe R1 then R2 (then R3 and
// R4 in modes other than 1 and 2), every row stripe top to bottom before
// every column stripe left to right, so a seeded run is reproducible.
std::optional<Region> BuildShredRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int hmode,
                                       int vmode);

// The stripes of BuildBarRegion and BuildShredRegion as rectangles, in the
// order they are made (rows, then columns), with the same draws from the
// generator: the region is their union. Stripes with no area are kept.
// No rectangles (std::nullopt) where the builder gives no region.
std::optional<std::vector<Rect>> BarStripes(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s,
                                            int hmode, int vmode);
std::optional<std::vector<Rect>> ShredStripes(int32_t xe, int32_t ye, int32_t w, int32_t h,
                                              int hmode, int vmode);

}  // namespace tovrin
