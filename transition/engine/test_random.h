// Random inputs for the engine tests that hold one way of drawing against
// another (or against a slow model): pictures of random bytes and
// rectangles of every kind. The same seed gives the same inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"

namespace tovrin::testing_pictures {

inline Bitmap NoisePicture(int w, int h, uint32_t seed) {
  std::mt19937 gen(seed);
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) b.Row(y)[x] = static_cast<uint8_t>(gen());
  return b;
}

// `count` rectangles with every corner inside `area`, of the kinds the
// styles make and more: wide and narrow, overlapping, across and inside the
// 64-pixel chunks of the drawing, empty or reversed.
inline std::vector<Rect> RandomRects(std::mt19937& rng, int count, const Rect& area) {
  std::uniform_int_distribution<int> x(area.left, area.right), y(area.top, area.bottom), thin(0, 9),
      kind(0, 4);
  auto inX = [&](int v) { return std::clamp(v, area.left, area.right); };
  auto inY = [&](int v) { return std::clamp(v, area.top, area.bottom); };
  std::vector<Rect> rects;
  for (int i = 0; i < count; ++i) {
    const int l = x(rng), t = y(rng);
    switch (kind(rng)) {
      case 0:
        rects.push_back({l, t, x(rng), y(rng)});  // anything, maybe reversed
        break;
      case 1:
        rects.push_back({l, t, inX(l + thin(rng)), y(rng)});  // a column stripe
        break;
      case 2:
        rects.push_back({l, t, x(rng), inY(t + thin(rng))});  // a row stripe
        break;
      case 3:
        rects.push_back({l, t, inX(l + 64 * (1 + thin(rng) % 3)), inY(t + thin(rng))});
        break;
      default:
        rects.push_back({l, t, inX(l + thin(rng)), inY(t + thin(rng))});  // a speck
    }
  }
  return rects;
}

}  // namespace tovrin::testing_pictures
