// The building blocks of the effect procedures (styles 128..150): the frame
// geometry from the frame rectangle, the copy of a rectangle into the frame,
// rows of stepped rectangles, the fan-shaped sector, the rotation of polygon
// points and the drawing of the new picture through a region.
//
// Numbers follow fixed rules so that every frame is reproducible to the
// pixel: integer "div" truncates toward zero, MulDiv rounds halves away from
// zero, and floating values are rounded with RoundHalfEven.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"
#include "transition/engine/region.h"

namespace tovrin::effects {

// W and H from the frame rectangle, then X, Y and S as for every other style
// (the longer side scaled from `progress` first, S = MulDiv(N, step, 90)).
FrameGeometry EffectGeometry(const Rect& r, int32_t step, int32_t progress);

// The nearest integer, halves to the even neighbour (the processor's default
// rounding mode, which nothing in the engine changes).
int32_t RoundHalfEven(double v);

// Stretch copy of `u` of `source` onto `t` of `frame` (nearest pixel, as
// StretchCopy). `source` is either the new picture or `frame` itself. A copy
// from `frame` reads the pixels as they were before the copy, so an
// overlapping move shows the picture shifted, never smeared; it is done in
// place, row by row in an order that reads every row before it is written,
// whenever the row mapping allows (every move and squeeze of the push
// styles), and through a saved copy of `u` otherwise.
// REQUIRES: a copy from `frame` comes before any other drawing of the
// procedure, so that "as before the copy" is "as on entry".
void CopyFrameRect(Bitmap& frame, const Bitmap& source, const Rect& u, const Rect& t);

// Which edge of the moving rectangle is compared with which bound; the row
// ends before the first rectangle that fails it.
enum class StripeTest : uint8_t {
  kLeftBelowWidth,     // r.left < W
  kTopBelowHeight,     // r.top < H
  kRightNotNegative,   // r.right >= 0
  kBottomNotNegative,  // r.bottom >= 0
};

// Adds the row first, first + (dx, dy), first + 2(dx, dy), ... to `g` while
// `test` holds, testing before every rectangle including the first; `w` and
// `h` are the bounds the test compares with. Empty rectangles still count as
// added (they make a region of none an empty region).
//
// A step that never makes the test fail (zero, or moving away from the
// bound) would repeat forever: with a zero step every repetition is the same
// rectangle, so the row is the first rectangle alone, and a step moving away
// is given the same meaning. The procedures only meet the zero step, and only
// with an empty first rectangle (a period of 0 comes with a width of 0).
void StripeRegion(RegionBuilder& g, Rect first, int32_t dx, int32_t dy, StripeTest test, int32_t w,
                  int32_t h);

// The vertices of the fan: the centre, then `count` points on the circle at
// start + (i - 1)·delta for i = 1..count, delta = (finish - start) / count.
// The last point lies one step short of `finish`. Only the centre for
// count <= 0.
std::vector<Point> SectorPoints(Point centre, int32_t radius, double start, double finish,
                                int32_t count);

// The polygon region of SectorPoints: empty for count <= 1.
Region BuildSectorRegion(Point centre, int32_t radius, double start, double finish, int32_t count);

// Turns every point about `centre` by `angle` radians, clockwise on the
// screen for a positive angle (y grows downward), rounding half to even.
void RotatePoints(std::span<Point> points, Point centre, double angle);

// Draws the whole new picture at (0, 0) onto `frame` where `clip` holds a
// pixel; with no region (nullopt) the whole picture is drawn.
void DrawClipped(Bitmap& frame, const Bitmap& picture, const std::optional<Region>& clip);

// The region a procedure built: a builder that received nothing gives the
// empty region here, never "no region", so that a degenerate frame shows
// the previous picture rather than the whole new one.
Region TakeRegion(RegionBuilder& g);

}  // namespace tovrin::effects
