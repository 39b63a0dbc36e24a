// The direct-pixel styles 118..122: a cross-fade and a picture turning about
// a pivot just outside one corner. Both write the frame bitmap themselves.
#pragma once

#include <cstdint>

#include "transition/engine/bitmap.h"

namespace tovrin {

// Every component of every pixel: f <- (f·(100 - P)) div 100 + (n·P) div 100,
// f from `frame` (the previous picture) or, when given, from `previous` (the
// frame is then only written), n from `picture`. Each term is truncated on
// its own, so the sum never exceeds 255. Works on the pixels all the bitmaps
// have; progress is clamped to 0..100.
void FadeBitmap(Bitmap& frame, const Bitmap& picture, int32_t progress,
                const Bitmap* previous = nullptr);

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
// 0 <= θ <= π/2, for which a faster path gives the same pixels (up to
// pictures and pivots of 2^20 pixels; beyond, the plain formula runs).
void PivotBitmap(Bitmap& frame, const Bitmap& picture, int32_t px, int32_t py, double angle);

// The fast path of PivotBitmap uses the widest of AVX-512, AVX2 or plain
// instructions that the processor has (levels 2, 1, 0). For tests: caps the
// level so every variant can be run; returns the level in use before.
int LimitPivotInstructionSet(int level);

}  // namespace tovrin
