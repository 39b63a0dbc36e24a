/*
 * Compares the multiply-divide, the frame geometry built on it and the half-open rectangles with
 * fixed expected values, so a change in rounding or edge handling shows up here.
 */
#include "transition/engine/geometry.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// For -3·1/2 the magnitudes give (3 + 1) / 2 = 2 and the sign makes it -2, where plain C++
// division would give -1.
TEST(MulDiv, RoundsHalvesAwayFromZeroForEverySign) {
  struct Case {
    int32_t a, b, c, want;
  } cases[] = {
      {400, 33, 100, 132},
      {132, 300, 400, 99},
      {400, 4, 90, 18},  // worked portrait example
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {1, -1, 2, -1},
      {-1, -1, 2, 1},
      {3, 1, 2, 2},
      {-3, 1, 2, -2},
      {5, 1, -2, -3},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {-2, 1, 3, -1},
      {7, 0, 5, 0},
      {1000, 4, 90, 44},
      {2000000000, 2000000000, 2000000000, 2000000000},  // 64-bit product
      {5, 5, 0, -1},                                     // division by zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

// At 152 × 112 and P = 1, x is 1.52 rounded to 2, and y follows from that 2: 2·112/152 is 1.47, so
// 1.
TEST(FrameGeometry, ScalesTheLongerSideFirst) {
  struct Case {
    int32_t w, h, p, step;
    FrameGeometry want;  // w, h, p, n, x, y, s
  } cases[] = {
      {300, 400, 33, 4, {300, 400, 33, 400, 99, 132, 18}},   // portrait
      {800, 600, 50, 4, {800, 600, 50, 800, 400, 300, 36}},  // landscape
      {600, 800, 25, 2, {600, 800, 25, 800, 150, 200, 18}},
      {152, 112, 1, 1, {152, 112, 1, 152, 2, 1, 2}},
      {500, 500, 37, 4, {500, 500, 37, 500, 185, 185, 22}},  // square: X first, Y = X
      {1, 1, 50, 4, {1, 1, 50, 1, 1, 1, 0}},
      {1, 1, 49, 4, {1, 1, 49, 1, 0, 0, 0}},
      {0, 0, 50, 4, {0, 0, 50, 0, 0, 0, 0}},
      {1000, 100, 100, 100, {1000, 100, 100, 1000, 1000, 100, 1111}},
  };
  for (const Case& c : cases) {
    const FrameGeometry g = FrameGeometry::Compute(c.w, c.h, c.p, c.step);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " P=" << c.p);
    // Only the derived values are compared; w, h and p in want repeat the inputs.
    EXPECT_EQ(g.n, c.want.n);
    EXPECT_EQ(g.x, c.want.x);
    EXPECT_EQ(g.y, c.want.y);
    EXPECT_EQ(g.s, c.want.s);
  }
}

TEST(Rect, HalfOpenIntersection) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(a.Contains(0, 0));
  EXPECT_FALSE(a.Contains(10, 5));
  // The two meet only at x = 10, so the overlap would have left and right both 10 and covers
  // nothing.
  EXPECT_TRUE((Rect{10, 0, 20, 10}).Intersect(a).IsEmpty());
  EXPECT_EQ((Rect{5, -5, 20, 5}).Intersect(a), (Rect{5, 0, 10, 5}));
  EXPECT_TRUE((Rect{5, 0, 5, 10}).IsEmpty());
  // Reversed edges count as empty too, not as a negative width.
  EXPECT_TRUE((Rect{6, 0, 5, 10}).IsEmpty());
}

}  // namespace
}  // namespace tovrin
