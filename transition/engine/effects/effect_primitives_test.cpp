#include "transition/engine/effects/effect_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "transition/engine/column_gather.h"
#include "transition/engine/raster.h"
#include "transition/engine/test_pictures.h"

namespace tovrin::effects {
namespace {

using namespace testing_pictures;
constexpr double kPi = std::numbers::pi;

// A picture whose bytes all differ from their neighbours in every channel, so
// a copy that moves or clobbers a single byte shows.
Bitmap MakeNoise(int w, int h) {
  Bitmap b(w, h);
  uint32_t v = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      v = v * 1103515245u + 12345u;
      b.SetPixel(x, y,
                 {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)});
    }
  }
  return b;
}

TEST(EffectGeometry, ScalesTheLongerSideFirst) {
  struct Case {
    Rect r;
    int step, progress;
    int x, y, s;
  } cases[] = {
      {{0, 0, 800, 600}, 4, 50, 400, 300, 36},
      {{0, 0, 600, 800}, 2, 25, 150, 200, 18},  // portrait: Y first
      {{0, 0, 152, 112}, 1, 1, 2, 1, 2},
  };
  for (const Case& c : cases) {
    const FrameGeometry g = EffectGeometry(c.r, c.step, c.progress);
    EXPECT_EQ(g.w, c.r.right);
    EXPECT_EQ(g.h, c.r.bottom);
    EXPECT_EQ(g.x, c.x) << c.r.right << "x" << c.r.bottom;
    EXPECT_EQ(g.y, c.y) << c.r.right << "x" << c.r.bottom;
    EXPECT_EQ(g.s, c.s) << c.r.right << "x" << c.r.bottom;
  }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int> cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},
                                          {-0.5, 0},   {-1.5, -2},  {-2.5, -2},
                                          {2.4999, 2}, {2.5001, 3}, {-7.0, -7}};
  for (const auto& [v, want] : cases) EXPECT_EQ(RoundHalfEven(v), want) << v;
}

// A self-copy must show what a copy from a saved picture shows, whichever
// way source and target overlap.
TEST(CopyFrameRect, FromTheFrameReadsThePixelsAsOnEntry) {
  const int W = 37, H = 23;
  const Rect whole{0, 0, W, H};
  const struct {
    Rect u, t;
  } cases[] = {
      {{0, 0, 25, H}, {12, 0, W, H}},    // moved right, overlapping
      {{12, 0, W, H}, {0, 0, 25, H}},    // moved left
      {{0, 0, W, 15}, {0, 8, W, H}},     // moved down
      {{0, 8, W, H}, {0, 0, W, 15}},     // moved up
      {whole, {12, 0, W, H}},            // squeezed right
      {whole, {0, 0, 25, H}},            // squeezed left
      {whole, {0, 8, W, H}},             // squeezed down
      {whole, {0, 0, W, 15}},            // squeezed up
      {{3, 2, 20, 9}, {5, 4, 22, 11}},   // diagonal move
      {{5, 4, 15, 14}, {0, 0, 30, 20}},  // magnified in place: rows read both ways
      {{-10, 0, 20, H}, {0, 0, 30, H}},  // source partly outside the frame
      {{0, 0, 30, H}, {-5, 3, 25, 40}},  // target partly outside
      {whole, whole},                    // onto itself
  };
  for (const auto& c : cases) {
    const Bitmap entry = MakeNoise(W, H);
    Bitmap frame = entry, want = entry;
    CopyFrameRect(frame, frame, c.u, c.t);
    StretchCopy(want, c.t, entry, c.u);
    EXPECT_TRUE(frame.SamePixels(want))
        << "u=(" << c.u.left << "," << c.u.top << "," << c.u.right << "," << c.u.bottom << ") t=("
        << c.t.left << "," << c.t.top << "," << c.t.right << "," << c.t.bottom << ")";
  }
}

// Squeezes and stretches along rows go through shuffle blocks whose width
// depends on the processor; every path it offers must match the reference
// for every amount, on rows long enough for many blocks and a tail.
TEST(CopyFrameRect, EveryGatherPathMatchesTheReference) {
  const int W = 203, H = 3;
  const int chosen = GatherWindowBytes();
  for (int window : {0, 16, 64}) {
    if (!ForceGatherWindowBytes(window)) continue;
    for (int x = 1; x < W; ++x) {
      const Rect cases[][2] = {
          {{0, 0, W, H}, {x, 0, W, H}},            // squeezed right
          {{0, 0, W, H}, {0, 0, W - x, H}},        // squeezed left
          {{0, 0, W - x, H}, {0, 0, W, H}},        // stretched
          {{0, 0, W, H}, {x, 0, W - 1, H}},        // squeezed, sources meeting targets at the right
          {{W - 10, 0, W, H}, {W - 40, 0, W, H}},  // magnified at the end of the rows
          {{0, 0, W, 2}, {x, 1, W, 3}},            // squeezed right and moved down
          {{0, 1, W, 3}, {0, 0, W - x, 2}},        // squeezed left and moved up
      };
      for (const auto& c : cases) {
        const Bitmap entry = MakeNoise(W, H);
        Bitmap frame = entry, want = entry;
        CopyFrameRect(frame, frame, c[0], c[1]);
        StretchCopy(want, c[1], entry, c[0]);
        ASSERT_TRUE(frame.SamePixels(want)) << "window " << window << " x=" << x;
      }
    }
  }
  ASSERT_TRUE(ForceGatherWindowBytes(chosen));
}

TEST(CopyFrameRect, FromThePictureIsAStretchCopy) {
  const Bitmap picture = MakeNew(20, 10);
  Bitmap frame = MakeOld(20, 10);
  CopyFrameRect(frame, picture, {10, 0, 20, 10}, {0, 0, 5, 10});
  EXPECT_EQ(frame.Pixel(0, 3), NewPixel(10, 3));
  EXPECT_EQ(frame.Pixel(4, 3), NewPixel(18, 3));
  EXPECT_TRUE(IsOld(frame.Pixel(5, 3)));
}

TEST(StripeRegion, AddsRectanglesWhileTheTestHolds) {
  const int W = 800, H = 600;
  auto strips = [](Rect first, int dx, int dy, int count) {
    std::vector<Rect> v;
    for (int k = 0; k < count; ++k) v.push_back(first.Offset(k * dx, k * dy));
    return Region::FromRects(v);
  };
  const struct {
    const char* what;
    Rect first;
    int dx, dy;
    StripeTest test;
    Region want;
  } cases[] = {
      {"left < W",
       {0, 0, 11, H},
       22,
       0,
       StripeTest::kLeftBelowWidth,
       strips({0, 0, 11, H}, 22, 0, 37)},
      {"top < H",
       {0, 0, W, 8},
       0,
       16,
       StripeTest::kTopBelowHeight,
       strips({0, 0, W, 8}, 0, 16, 38)},
      {"right >= 0 (the last one reaches 0)",
       {700, 0, 800, H},
       -200,
       0,
       StripeTest::kRightNotNegative,
       strips({700, 0, 800, H}, -200, 0, 5)},
      {"bottom >= 0",
       {0, 550, W, 600},
       0,
       -300,
       StripeTest::kBottomNotNegative,
       strips({0, 550, W, 600}, 0, -300, 3)},
      {"zero step: the first rectangle once",
       {5, 0, 9, H},
       0,
       0,
       StripeTest::kLeftBelowWidth,
       Region(Rect{5, 0, 9, H})},
      {"step away from the bound: the first rectangle once",
       {5, 0, 9, H},
       -3,
       0,
       StripeTest::kLeftBelowWidth,
       Region(Rect{5, 0, 9, H})},
  };
  for (const auto& c : cases) {
    RegionBuilder g;
    StripeRegion(g, c.first, c.dx, c.dy, c.test, W, H);
    EXPECT_EQ(TakeRegion(g), c.want) << c.what;
  }
}

TEST(StripeRegion, TestsTheFirstRectangleToo) {
  RegionBuilder g;
  StripeRegion(g, {800, 0, 900, 600}, 10, 0, StripeTest::kLeftBelowWidth, 800, 600);
  EXPECT_FALSE(g.HasRegion());  // nothing added: still no region
  StripeRegion(g, {0, 0, 0, 600}, 0, 0, StripeTest::kLeftBelowWidth, 800, 600);
  EXPECT_TRUE(g.HasRegion());  // an empty rectangle makes an empty region
  EXPECT_TRUE(TakeRegion(g).IsEmpty());
  EXPECT_TRUE(TakeRegion(g).IsEmpty());  // a builder with nothing gives empty, not none
}

TEST(BuildSectorRegion, StopsOneStepShortOfTheFinishAngle) {
  const Point c{100, 50};
  const double start = -kPi / 2, finish = -kPi / 2 + 10 * kPi / 50;
  const std::vector<Point> pts = SectorPoints(c, 100, start, finish, 10);
  ASSERT_EQ(pts.size(), 11u);
  EXPECT_EQ(pts[0], c);
  EXPECT_EQ(pts[1], (Point{100, -50}));  // straight up
  const double last = std::atan2(pts[10].y - c.y, pts[10].x - c.x) * 180 / kPi;
  EXPECT_NEAR(last, -57.6, 0.5);  // 32.4 degrees from the start, not 36
  const Region sector = BuildSectorRegion(c, 100, start, finish, 10);
  auto at = [&](double degrees, double dist) {
    const double a = degrees * kPi / 180;
    return sector.Contains(static_cast<int>(c.x + dist * std::cos(a)),
                           static_cast<int>(c.y + dist * std::sin(a)));
  };
  EXPECT_TRUE(at(-88, 60));
  EXPECT_TRUE(at(-60, 60));
  EXPECT_FALSE(at(-55, 60));  // inside 36 degrees, outside 32.4
  EXPECT_FALSE(at(-92, 60));
  EXPECT_TRUE(BuildSectorRegion(c, 100, start, finish, 1).IsEmpty());
  EXPECT_TRUE(BuildSectorRegion(c, 100, start, finish, 0).IsEmpty());
  EXPECT_EQ(SectorPoints(c, 100, start, finish, -3).size(), 1u);
}

TEST(RotatePoints, PositiveAnglesTurnClockwiseOnTheScreen) {
  std::vector<Point> pts{{110, 50}, {300, 225}, {500, 225}, {500, 375}, {300, 375}};
  RotatePoints(std::span(pts).first(1), {100, 50}, kPi / 2);
  EXPECT_EQ(pts[0], (Point{100, 60}));  // right of the centre -> below it
  // The 200 by 150 rectangle about (400, 300), a quarter turn.
  RotatePoints(std::span(pts).subspan(1), {400, 300}, 25 * kPi / 50);
  EXPECT_EQ(pts[1], (Point{475, 200}));
  EXPECT_EQ(pts[2], (Point{475, 400}));
  EXPECT_EQ(pts[3], (Point{325, 400}));
  EXPECT_EQ(pts[4], (Point{325, 200}));
}

TEST(DrawClipped, DrawsThroughTheRegionOrEverywhereWithNone) {
  const Bitmap picture = MakeNew(10, 8);
  Bitmap frame = MakeOld(10, 8);
  DrawClipped(frame, picture, Region(Rect{2, 3, 5, 20}));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 2 && x < 5 && y >= 3;
      EXPECT_EQ(frame.Pixel(x, y), in ? NewPixel(x, y) : OldPixel(x, y)) << x << "," << y;
    }
  }
  DrawClipped(frame, picture, std::nullopt);
  EXPECT_TRUE(frame.SamePixels(picture));
}

}  // namespace
}  // namespace tovrin::effects
