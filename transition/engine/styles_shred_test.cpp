#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "base/random.h"
#include "transition/engine/render_frame.h"
#include "transition/engine/shred_styles.h"
#include "transition/engine/style_steps.h"
#include "transition/engine/test_pictures.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

// The clip region a style builds for one frame (Step 4).
std::optional<Region> ClipOf(int style, int w, int h, int progress) {
  Bitmap frame(w, h);
  const Bitmap picture(w, h);
  StyleFrame f{static_cast<TShowStyle>(style),
               frame,
               picture,
               FrameGeometry::Compute(w, h, progress, 4),
               4,
               picture.Bounds(),
               picture.Bounds(),
               std::nullopt,
               nullptr};
  ShredStyleStep(f);
  return f.clip;
}

// Pixels of the picture that show the new picture in place.
void ExpectNewWhere(const Bitmap& frame, const std::function<bool(int, int)>& in) {
  for (int y = 0; y < frame.Height(); ++y)
    for (int x = 0; x < frame.Width(); ++x) {
      const Rgb c = frame.Pixel(x, y);
      ASSERT_EQ(!IsOld(c), in(x, y)) << x << "," << y;
      if (!IsOld(c)) {
        ASSERT_EQ(c, NewPixel(x, y)) << x << "," << y;
      }
    }
}

constexpr std::array kRandomStyles = {100, 101, 102, 103, 104, 105, 106, 107,
                                      108, 109, 123, 124, 125, 126, 127};

TEST(DiagonalStyles, RevealsHalfThePictureAtHalfTime) {
  // 200×120 at P = 50: X = 100, Y = 60, so each triangle has legs W and H
  // and its long side is a diagonal. Pixels on the diagonal belong to the
  // triangle whose inside lies to their right or below them.
  const int W = 200, H = 120;
  struct Case {
    int style;
    std::function<bool(int, int)> in;
  } cases[] = {
      {110, [](int x, int y) { return x * H + y * W < W * H; }},
      {111, [](int x, int y) { return x * H >= y * W; }},
      {112, [](int x, int y) { return x * H < y * W; }},
      {113, [](int x, int y) { return x * H + y * W >= W * H; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ExpectNewWhere(RenderAt(c.style, W, H, 50), c.in);
  }
}

TEST(DiagonalStyles, TrianglesAreRegionsFromNothingToTheWholePicture) {
  const Region whole(Rect{0, 0, 200, 100});
  for (int style = 110; style <= 117; ++style) {
    SCOPED_TRACE(style);
    // At P = 0 every triangle is degenerate: an empty region, still a region.
    const std::optional<Region> start = ClipOf(style, 200, 100, 0);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->IsEmpty());
    // At P = 100 the shapes cover the picture by themselves.
    const std::optional<Region> end = ClipOf(style, 200, 100, 100);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->Intersect(whole), whole);
  }
  EXPECT_TRUE(BuildTriangleRegion(3, 4, 3, 4, 9, 9).IsEmpty());    // two vertices equal
  EXPECT_TRUE(BuildTriangleRegion(0, 0, 5, 5, 10, 10).IsEmpty());  // on one line
}

TEST(DiagonalStyles, SweepsStarburstAndShredAreTheUnionOfTheirTriangles) {
  using Tri = std::array<Point, 3>;
  auto trianglesOf = [](int style, const FrameGeometry& g) {
    const int W = g.w, H = g.h, X = g.x, Y = g.y;
    const Point c{W / 2, H / 2};
    std::vector<Tri> t;
    switch (style) {
      case 114:
        t = {{Point{W, H}, Point{W, 0}, Point{W - X, 0}}, {Point{0, H}, Point{0, 0}, Point{X, H}}};
        break;
      case 115:
        t = {{Point{W, H}, Point{0, H}, Point{0, H - Y}}, {Point{W, 0}, Point{0, 0}, Point{W, Y}}};
        break;
      case 116:
        t = {{c, Point{0, H}, Point{0, H - Y}},
             {Point{0, 0}, Point{X, 0}, c},
             {Point{W - X, H}, c, Point{W, H}},
             {c, Point{W, 0}, Point{W, Y}}};
        break;
      case 117: {
        const int x5 = X / 5, y5 = MulDiv(x5, H, W);
        for (int r = 0; r <= 9; ++r)
          for (int col = 0; col <= 9; ++col) {
            const int cx = (col * W) / 10, ry = (r * H) / 10;
            t.push_back({Point{cx, ry}, Point{cx + x5, ry}, Point{cx, ry + y5}});
          }
        break;
      }
    }
    return t;
  };
  for (int style = 114; style <= 117; ++style)
    for (auto [w, h] : {std::pair{200, 100},
                        {37, 23},
                        {23, 37},
                        {1, 1},
                        {640, 480},
                        {1920, 1080},
                        {1000, 7},
                        {9, 1000}})
      for (int p : {0, 1, 17, 50, 73, 99, 100}) {
        Region expected;
        for (const Tri& t : trianglesOf(style, FrameGeometry::Compute(w, h, p, 4)))
          expected =
              expected.Union(BuildTriangleRegion(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y));
        EXPECT_EQ(ClipOf(style, w, h, p), expected) << style << " " << w << "x" << h << " P=" << p;
      }
}

TEST(DiagonalStyles, TriangularShredPutsOneRightTriangleInEachGridCell) {
  // 200×100 at P = 50: X = 100, X5 = 20, Y5 = MulDiv(20, 100, 200) = 10:
  // legs of one cell width and one cell height from each cell's top-left
  // corner, so each cell shows its upper-left half.
  const std::optional<Region> r = ClipOf(117, 200, 100, 50);
  ASSERT_TRUE(r.has_value());
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const int a = x % 20, b = y % 10;  // offset in the 20×10 cell
      ASSERT_EQ(r->Contains(x, y), a * 10 + b * 20 < 200) << x << "," << y;
    }
}

// {hmode, vmode} of each two-axis shred style, as the catalogue names them.
struct ShredModes {
  int style, hmode, vmode;
};
constexpr ShredModes kShredModes[] = {{100, 1, 1}, {101, 1, 2}, {102, 2, 1}, {103, 2, 2},
                                      {104, 1, 3}, {105, 2, 3}, {106, 3, 1}, {107, 3, 2},
                                      {108, 3, 3}, {109, 4, 4}};

TEST(ShredStyles, EachStyleShredsFromItsEdgesOnBothAxes) {
  // 700×350 at P = 30: X = 210 (jitter under 100), Y = 105 (jitter under 50).
  // Whatever the draws, the row stripes settle which of the left edge, the
  // vertical centre line and the right edge they cover, and the column
  // stripes the same for the top, the middle and the bottom:
  //   mode 1 (from the right / bottom), 2 (left / top), 3 (out from the
  //   centre line), 4 (in from both sides).
  const std::array<std::array<bool, 3>, 5> covers = {
      {{}, {false, false, true}, {true, false, false}, {false, true, false}, {true, false, true}}};
  const int xs[3] = {0, 350, 699}, ys[3] = {0, 175, 349};
  for (const ShredModes& m : kShredModes) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      RandomizeWithSeed(seed);
      const std::optional<Region> r = ClipOf(m.style, 700, 350, 30);
      ASSERT_TRUE(r.has_value());
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          EXPECT_EQ(r->Contains(xs[i], ys[j]), covers[m.hmode][i] || covers[m.vmode][j])
              << "style " << m.style << " at " << xs[i] << "," << ys[j];
        }
    }
  }
}

// The speckle region straight from its description, pixel by pixel over
// the picture, drawing in the same order.
std::vector<bool> SpecklePixels(int X, int Y, int W, int H, int hmode, int vmode) {
  std::vector<bool> in(static_cast<size_t>(W) * H);
  auto paint = [&](int l, int t, int r, int b) {
    for (int y = std::max(t, 0); y < std::min(b, H); ++y)
      for (int x = std::max(l, 0); x < std::min(r, W); ++x)
        in[static_cast<size_t>(y) * W + x] = true;
  };
  if (hmode != 0) {
    const int e = X < W ? W / 10 : 0, f = std::max(e / 20, 2), k0 = e / f, t = ((3 * e) / f) / 4;
    for (int row = 0; row < H; row += f / 2) {
      if (hmode == 1) {
        paint(W - X, row, W, row + f);
      } else {
        paint(0, row, X, row + f);
      }
      for (int k = k0; k >= 1; --k) {
        const int limit = k <= t ? 1 : 0;
        if (Random(k) > limit) continue;
        if (hmode == 1) {
          paint(W - X - k * f, row, W - X - k * f + f, row + f);
        } else {
          paint(X + (k - 1) * f, row, X + k * f, row + f);
        }
      }
    }
  }
  if (vmode != 0) {
    const int e = Y < H ? H / 10 : 0, f = std::max(e / 20, 2), k0 = e / f, t = ((3 * e) / f) / 4;
    for (int col = 0; col < W; col += f / 2) {
      if (vmode == 1) {
        paint(col, H - Y, col + f, H);
      } else {
        paint(col, 0, col + f, Y);
      }
      for (int k = k0; k >= 1; --k) {
        const int limit = k <= t ? 1 : 0;
        if (Random(k) > limit) continue;
        if (vmode == 1) {
          paint(col, H - Y - k * f, col + f, H - Y - k * f + f);
        } else {
          paint(col, Y + (k - 1) * f, col + f, Y + k * f);
        }
      }
    }
  }
  return in;
}

TEST(SpeckleRegion, MatchesItsStripsAndSpecksDrawnInOrder) {
  // W = 1000: strips 5 high every 2 rows, specks 5×5 up to 20 squares (100
  // pixels) ahead of the edge, taken with probability 2/k up to k = 15 and
  // 1/k beyond.
  struct Case {
    int X, Y, W, H, hmode, vmode;
  } cases[] = {
      {250, 10, 1000, 40, 1, 0},  {250, 10, 1000, 40, 2, 0}, {12, 250, 40, 1000, 0, 1},
      {12, 250, 40, 1000, 0, 2},  {900, 27, 1000, 30, 1, 0}, {30, 7, 97, 23, 2, 1},
      {1000, 40, 1000, 40, 1, 0},  // at X = W only the strips: the picture
      {0, 0, 1000, 40, 2, 0},      // at X = 0 only the specks
      {5, 3, 9, 6, 1, 2},          // narrower than 10: strips 2 thick, no specks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y << " " << c.W << "x" << c.H << " modes "
                                    << c.hmode << "," << c.vmode);
    RandomizeWithSeed(7);
    const std::optional<Region> r = BuildSpeckleRegion(c.X, c.Y, c.W, c.H, c.hmode, c.vmode);
    const int32_t next = Random(1 << 30);
    RandomizeWithSeed(7);
    const std::vector<bool> expected = SpecklePixels(c.X, c.Y, c.W, c.H, c.hmode, c.vmode);
    EXPECT_EQ(Random(1 << 30), next) << "a different number of draws";
    ASSERT_TRUE(r.has_value());
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        ASSERT_EQ(r->Contains(x, y), expected[static_cast<size_t>(y) * c.W + x]) << x << "," << y;
  }
  // The farthest speck ends 100 pixels ahead of the edge at X = 250.
  int farthest = 0;
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    RandomizeWithSeed(seed);
    farthest = std::max(farthest, BuildSpeckleRegion(250, 10, 1000, 40, 2, 0)->Bounds().right);
  }
  EXPECT_EQ(farthest, 350);
  EXPECT_FALSE(BuildSpeckleRegion(10, 10, 100, 100, 0, 0).has_value());
  EXPECT_FALSE(BuildSpeckleRegion(0, 0, 0, 0, 1, 1).has_value());  // no rows, no columns
}

TEST(RandomSquaresRegion, SquaresOfSide2dOnAGridOfStepD) {
  // 40×30 at P = 5: d = 30 div 50 + 5 div 10 = 0, raised to 1; each grid
  // point (x, y) chosen by Random(100) < 5 adds the square (x-1, y-1, x+1, y+1),
  // the points drawn column by column.
  RandomizeWithSeed(11);
  const std::optional<Region> r = BuildRandomSquaresRegion(40, 30, 5);
  RandomizeWithSeed(11);
  std::vector<std::pair<int, int>> chosen;
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y)
      if (Random(100) < 5) chosen.emplace_back(x, y);
  ASSERT_FALSE(chosen.empty());
  ASSERT_TRUE(r.has_value());
  for (int y = -3; y < 33; ++y)
    for (int x = -3; x < 43; ++x) {
      const bool in = std::any_of(chosen.begin(), chosen.end(), [&](const auto& p) {
        return x >= p.first - 1 && x < p.first + 1 && y >= p.second - 1 && y < p.second + 1;
      });
      ASSERT_EQ(r->Contains(x, y), in) << x << "," << y;
    }

  // P = 100 chooses every point: 40×30 gives d = 10, points 0..30 by 0..20.
  EXPECT_EQ(BuildRandomSquaresRegion(40, 30, 100), Region(Rect{-10, -10, 40, 30}));
  // No point chosen: no region, and the frame shows only the previous picture.
  EXPECT_FALSE(BuildRandomSquaresRegion(40, 30, 0).has_value());
  uint64_t seed = 0;
  do {
    RandomizeWithSeed(++seed);
  } while (BuildRandomSquaresRegion(1, 1, 1).has_value());
  RandomizeWithSeed(seed);
  EXPECT_TRUE(RenderAt(127, 1, 1, 1).SamePixels(MakeOld(1, 1)));
}

TEST(RandomStyles, FramesDifferAtEqualProgressAndRepeatWithTheSeed) {
  for (int style : kRandomStyles) {
    SCOPED_TRACE(style);
    RandomizeWithSeed(5);
    const Bitmap first = RenderAt(style, 200, 150, 40);
    const Bitmap second = RenderAt(style, 200, 150, 40);
    EXPECT_FALSE(first.SamePixels(second));
    RandomizeWithSeed(5);
    EXPECT_TRUE(RenderAt(style, 200, 150, 40).SamePixels(first));
  }
}

TEST(ShredStyles, DegenerateSizesNeverFail) {
  for (int style = 100; style <= 127; ++style) {
    if (style >= 118 && style <= 122) continue;
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {49, 30}, {0, 0}}) {
      for (int p : {0, 1, 5, 33, 50, 99, 100}) {
        const Bitmap f = RenderAt(style, w, h, p);
        if (p == 0) {
          EXPECT_TRUE(f.SamePixels(MakeOld(w, h))) << style;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovrin
