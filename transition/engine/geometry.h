// Integer geometry shared by every transition style: rectangles, points,
// the rounded multiply-divide and the frame geometry W, H, P, N, X, Y, S.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tovrin {

// A rectangle covers Left <= x < Right and Top <= y < Bottom. Rectangles with
// Right <= Left or Bottom <= Top cover nothing; coordinates may lie anywhere,
// drawing clips.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  constexpr int32_t Width() const { return right - left; }
  constexpr int32_t Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr Rect Offset(int32_t dx, int32_t dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  constexpr Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.IsEmpty() ? Rect{} : r;
  }
  constexpr bool Contains(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int32_t x = 0, y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// a·b/c with a 64-bit product, rounded to the nearest integer, halves away
// from zero (also for negative operands). Returns -1 when c is 0, as the
// platform's multiply-divide does, and saturates a result outside 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Integer division truncated toward zero ("div"); C++ '/' already does this,
// the name keeps formulas readable next to their source tables.
constexpr int32_t Div(int32_t a, int32_t b) {
  return a / b;
}

// The integers every frame of styles 0..150 is computed from.
struct FrameGeometry {
  int32_t w = 0, h = 0;  // picture size
  int32_t p = 0;         // progress 0..100
  int32_t n = 0;         // longer side
  int32_t x = 0, y = 0;  // horizontal and vertical reach, 0..W and 0..H
  int32_t s = 0;         // snap distance

  // The longer side is scaled from P first and the other reach derived from
  // it, so that X/W and Y/H stay equal up to rounding.
  static FrameGeometry Compute(int32_t w, int32_t h, int32_t progress, int32_t step);
};

}  // namespace tovrin
