// The direct-pixel styles 118..122: a cross-fade and a picture turning about
// a pivot just outside one corner. Both write the frame bitmap themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transition/engine/bitmap.h"

namespace tovrin {

// Every component of every pixel: f <- (f·(100 - P)) div 100 + (n·P) div 100,
// f from `frame` (the previous picture), n from `picture`. Each term is
// truncated on its own, so the sum never exceeds 255. Works on the pixels
// both bitmaps have; progress is clamped to 0..100.
void FadeBitmap(Bitmap& frame, const Bitmap& picture, int32_t progress);

// The turn of the pivot styles at progress P: (100 - P)·π/200 computed in
// extended precision and rounded to a double, a quarter turn at P = 0 and
// none at P = 100.
double PivotAngle(int32_t progress);

// Frame pixel (x, y) shows picture pixel (sx, sy) with dx = x - px,
// dy = y - py and
//   sx = px + nearest(dx·cos θ - dy·sin θ),  sy = py + nearest(dx·sin θ + dy·cos θ),
// sine and cosine, products and sums in extended precision and nearest()
// sending halves to the even neighbour; where (sx, sy) lies outside the
// picture the frame keeps its pixel. Any angle works; the pivot styles use
// 0 <= θ <= π/2, for which a faster path gives the same pixels.
void PivotBitmap(Bitmap& frame, const Bitmap& picture, int32_t px, int32_t py, double angle);

// The mapping PivotBitmap draws with, one frame row at a time. Exposed so a
// test can hold every pixel of screen-sized pictures against the formula.
class PivotTurn {
 public:
  PivotTurn(int32_t px, int32_t py, double angle);

  // Whether Row serves this turn: 0 <= θ <= π/2 and pivot and picture sizes
  // within ±2^20 (the bounds the fast arithmetic is proven for).
  bool HasRows(int32_t w, int32_t h) const;

  double Sin() const { return static_cast<double>(sin_); }
  double Cos() const { return static_cast<double>(cos_); }

  // The source of frame pixel (x, y), straight from the formula in extended
  // precision.
  void Source(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const;

  // For frame row y of a w×h picture: the columns [begin, end) whose source
  // lies inside the picture (outside them the frame keeps its pixels), and
  // offsets[x - begin] = sy·stride + 3·sx for each of them. `offsets` holds
  // w entries; the offsets must fit 32 bits.
  // REQUIRES: HasRows(w, h).
  void Row(int32_t y, int32_t w, int32_t h, size_t stride, int32_t& begin, int32_t& end,
           uint32_t* offsets) const;

 private:
  friend class PivotRow;

  int32_t px_, py_;
  long double sin_, cos_;
  bool monotone_;
};

}  // namespace tovrin
