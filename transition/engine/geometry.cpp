/*
 * Turns a picture's size, progress and step into the rounded integers a frame is drawn from, the
 * second reach coming from the already rounded first, so the order of the calls matters.
 */
#include "transition/engine/geometry.h"

#include <cstdlib>
#include <limits>

namespace tovrin {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const uint64_t num = static_cast<uint64_t>(product < 0 ? -product : product);
  // Widened before the negation, because the most negative 32-bit c has no positive 32-bit
  // counterpart.
  const uint64_t den = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
  // Round half away from zero on the magnitudes, then apply the sign.
  const uint64_t q = (num + den / 2) / den;
  const int64_t result = negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
  if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (result < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(result);
}

FrameGeometry FrameGeometry::Compute(int32_t w, int32_t h, int32_t progress, int32_t step) {
  FrameGeometry g;
  g.w = w;
  g.h = h;
  g.p = progress;
  if (w >= h) {
    g.n = w;
    g.x = MulDiv(w, progress, 100);
    // A 0 × 0 picture takes this branch; without the guard its zero divisor would make y -1.
    g.y = w != 0 ? MulDiv(g.x, h, w) : 0;
  } else {
    g.n = h;
    g.y = MulDiv(h, progress, 100);
    g.x = MulDiv(g.y, w, h);
  }
  g.s = MulDiv(g.n, step, 90);
  return g;
}

}  // namespace tovrin
