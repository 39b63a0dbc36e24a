#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/random.h"
#include "transition/engine/render_frame.h"
#include "transition/engine/test_pictures.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

// What a frame pixel should show: the previous picture, or the new
// picture's pixel (sx, sy).
struct Shows {
  bool old;
  int sx = 0, sy = 0;
};
constexpr Shows kOld{true};

void ExpectFrame(const Bitmap& f, const std::function<Shows(int, int)>& expect) {
  for (int y = 0; y < f.Height(); ++y)
    for (int x = 0; x < f.Width(); ++x) {
      const Shows e = expect(x, y);
      const Rgb c = f.Pixel(x, y);
      ASSERT_EQ(IsOld(c), e.old) << "at " << x << "," << y;
      if (!e.old) {
        ASSERT_EQ(SourceX(c), e.sx) << "at " << x << "," << y;
        ASSERT_EQ(SourceY(c), e.sy) << "at " << x << "," << y;
      }
    }
}

Shows InPlace(int x, int y) {
  return {false, x, y};
}

TEST(ShapeStyles, StretchStylesAtHalfway) {
  // 200 by 100 at P = 50: X = 100, Y = 50. Styles 47..50 magnify a corner
  // threefold, 51 the middle fourfold.
  struct Case {
    int style;
    std::function<Shows(int, int)> expect;
  } cases[] = {
      {47,
       [](int x, int y) {
         return Shows{false, x / 3, y / 3};
       }},
      {48,
       [](int x, int y) {
         return Shows{false, x / 3, 50 + (y + 50) / 3};
       }},
      {49,
       [](int x, int y) {
         return Shows{false, 100 + (x + 100) / 3, 50 + (y + 50) / 3};
       }},
      {50,
       [](int x, int y) {
         return Shows{false, 100 + (x + 100) / 3, y / 3};
       }},
      {51,
       [](int x, int y) {
         return Shows{false, 50 + (x + 100) / 4, 25 + (y + 50) / 4};
       }},
      // The whole picture squeezed into the centre box (50, 25, 150, 75).
      {52,
       [](int x, int y) {
         return x >= 50 && x < 150 && y >= 25 && y < 75 ? Shows{false, 2 * (x - 50), 2 * (y - 25)}
                                                        : kOld;
       }},
      {53,
       [](int x, int y) { return x >= 50 && x < 150 && y >= 25 && y < 75 ? InPlace(x, y) : kOld; }},
      // Four strips from the edges, 25 rows and 50 columns deep.
      {54,
       [](int x, int y) { return y < 25 || y >= 75 || x < 50 || x >= 150 ? InPlace(x, y) : kOld; }},
      // The corners (0..50, 0..25) and so on, one pixel more towards the middle.
      {55,
       [](int x, int y) {
         return (x <= 50 || x >= 149) && (y <= 25 || y >= 74) ? InPlace(x, y) : kOld;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    ExpectFrame(RenderAt(c.style, 200, 100, 50), c.expect);
  }
}

TEST(ShapeStyles, FourPieceStylesDrawAndReportTheirPieces) {
  // 200 by 100 at P = 50 (X = 100, Y = 50): pieces 1..3 are reported as they
  // are drawn, piece 4 as the changed area of the frame.
  struct Case {
    int style;
    std::vector<Rect> pieces;
  } cases[] = {
      {54, {{0, 0, 200, 25}, {0, 75, 200, 100}, {0, 0, 50, 100}, {150, 0, 200, 100}}},
      {55, {{0, 0, 51, 26}, {0, 74, 51, 100}, {149, 74, 200, 100}, {149, 0, 200, 26}}},
      {56, {{0, 0, 51, 26}, {0, 75, 51, 100}, {150, 75, 200, 100}, {150, 0, 200, 26}}},
      {57, {{-50, 0, 51, 51}, {99, -25, 200, 26}, {150, 49, 250, 100}, {0, 75, 101, 125}}},
  };
  for (const Case& c : cases) {
    std::vector<Rect> reported;
    RenderAt(c.style, 200, 100, 50, &reported);
    EXPECT_EQ(reported, c.pieces) << "style " << c.style;
  }
  // Style 56 squeezes the bottom-right quarter (101..199, 51..99) into the
  // box (150..199, 75..99); 57 slides the top-left quarter in from the left.
  const Bitmap s56 = RenderAt(56, 200, 100, 50);
  EXPECT_EQ(s56.Pixel(150, 75), NewPixel(101, 51));
  EXPECT_EQ(s56.Pixel(199, 99), NewPixel(101 + 49 * 99 / 50, 51 + 24 * 49 / 25));
  const Bitmap s57 = RenderAt(57, 200, 100, 50);
  EXPECT_EQ(s57.Pixel(0, 0), NewPixel(50, 0));
  EXPECT_EQ(s57.Pixel(50, 50), NewPixel(100, 50));
}

bool EvenBand(int v) {
  return v % 10 < 5;
}

TEST(ShapeStyles, RegionStylesWorkedExamples) {
  struct Case {
    const char* what;
    int style, w, h, progress;
    std::function<bool(int, int)> isNew;
  } cases[] = {
      {"60 at P=25: even rows from x=500", 60, 1000, 100, 25,
       [](int x, int y) { return EvenBand(y) && x >= 500; }},
      {"60 at P=48: the snap completes the even rows", 60, 1000, 100, 48,
       [](int, int y) { return EvenBand(y); }},
      {"60 at P=75: odd rows from x=500", 60, 1000, 100, 75,
       [](int x, int y) { return EvenBand(y) || x >= 500; }},
      {"63 at P=75: odd rows from the left", 63, 1000, 100, 75,
       [](int x, int y) { return EvenBand(y) || x < 500; }},
      {"64 at P=50: even rows from the right, odd from the left", 64, 1000, 100, 50,
       [](int x, int y) { return EvenBand(y) == (x >= 500); }},
      {"99 at P=25: even crossings in the top-right and bottom-left quarters", 99, 1000, 600, 25,
       [](int x, int y) { return EvenBand(x) && EvenBand(y) && ((x >= 500) == (y < 300)); }},
      {"65 at P=100: the whole picture", 65, 700, 12, 100, [](int, int) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFrame(RenderAt(c.style, c.w, c.h, c.progress),
                [&](int x, int y) { return c.isNew(x, y) ? InPlace(x, y) : kOld; });
  }
}

TEST(ShapeStyles, CircularStylesAtHalfwayShareOneShape) {
  // 1000 by 600 at P = 50: the box (0, 0, 1000, 600) with corners 900 by
  // 540; 84 shows the new picture inside it, 85 outside it.
  const Region shape = Region::RoundRect(0, 0, 1000, 600, 900, 540);
  const Bitmap in = RenderAt(84, 1000, 600, 50), out = RenderAt(85, 1000, 600, 50);
  ExpectFrame(in, [&](int x, int y) { return shape.Contains(x, y) ? InPlace(x, y) : kOld; });
  ExpectFrame(out, [&](int x, int y) { return shape.Contains(x, y) ? kOld : InPlace(x, y); });
  // Only the four corners lie outside; the edge midpoints are inside.
  EXPECT_TRUE(IsOld(in.Pixel(0, 0)) && IsOld(in.Pixel(999, 599)));
  EXPECT_FALSE(IsOld(in.Pixel(500, 0)) || IsOld(in.Pixel(0, 300)) || IsOld(in.Pixel(500, 300)));
}

TEST(ShapeStyles, BottomRightCurveIsFlatterOnALandscapePicture) {
  // 1000 by 400 at P = 50 (X = 500, Y = 200). Style 83's corners are 2H =
  // 800 wide where the mirrored style 80 would use 2W = 2000, so its edge
  // cuts off less: a strict superset of the mirrored shape.
  const Bitmap f = RenderAt(83, 1000, 400, 50);
  const Region flat = Region::RoundRect(0, 0, 3000, 1200, 800, 800);
  const Region mirrored80 = Region::RoundRect(0, 0, 3000, 1200, 2000, 800);
  ExpectFrame(f, [&](int x, int y) { return flat.Contains(x, y) ? InPlace(x, y) : kOld; });
  int flatCount = 0, mirroredCount = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1000; ++x) {
      flatCount += flat.Contains(x, y);
      mirroredCount += mirrored80.Contains(x, y);
      if (mirrored80.Contains(x, y)) {
        ASSERT_TRUE(flat.Contains(x, y));
      }
    }
  EXPECT_GT(flatCount, mirroredCount + 10000);
  // Style 80 from the top left does use 2W: its frame is the point mirror
  // of the wider shape.
  const Bitmap g = RenderAt(80, 1000, 400, 50);
  ExpectFrame(g, [&](int x, int y) {
    return mirrored80.Contains(999 - x, 399 - y) ? InPlace(x, y) : kOld;
  });
}

// Each column style on an H by W picture shows, transposed, what its row
// twin shows on W by H; the random ones with the same draws.
TEST(ShapeStyles, ColumnTwinsTransposeTheRowStyles) {
  const std::pair<int, int> twins[] = {{58, 69}, {59, 70}, {60, 71}, {61, 72}, {62, 73},
                                       {63, 74}, {64, 75}, {65, 76}, {66, 77}, {67, 78},
                                       {68, 79}, {81, 82}, {87, 88}, {91, 92}, {94, 96},
                                       {95, 97}, {80, 80}, {84, 84}, {85, 85}, {99, 99}};
  for (const auto& [rs, cs] : twins)
    for (int p : {7, 33, 50, 61, 90}) {
      RandomizeWithSeed(5);
      const Bitmap a = RenderAt(rs, 130, 47, p);
      RandomizeWithSeed(5);
      const Bitmap b = RenderAt(cs, 47, 130, p);
      for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 130; ++x)
          ASSERT_EQ(IsOld(a.Pixel(x, y)), IsOld(b.Pixel(y, x)))
              << rs << "/" << cs << " P=" << p << " at " << x << "," << y;
    }
}

TEST(ShapeStyles, ShredFramesChangeEveryFrameAndRepeatWithTheSeed) {
  for (int style : {65, 66, 67, 68, 76, 77, 78, 79}) {
    RandomizeWithSeed(11);
    const Bitmap a = RenderAt(style, 300, 200, 40), b = RenderAt(style, 300, 200, 40);
    RandomizeWithSeed(11);
    const Bitmap c = RenderAt(style, 300, 200, 40);
    EXPECT_FALSE(a.SamePixels(b)) << style;
    EXPECT_TRUE(a.SamePixels(c)) << style;
  }
}

TEST(ShapeStyles, DegenerateSizesNeverFail) {
  for (int style = 47; style <= 99; ++style)
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {0, 0}, {0, 5}, {2, 2}, {49, 3}, {3, 49}})
      for (int p : {0, 1, 2, 33, 50, 98, 99, 100}) {
        const Bitmap f = RenderAt(style, w, h, p);
        if (p == 100) {
          EXPECT_TRUE(f.SamePixels(MakeNew(w, h))) << style << " " << w << "x" << h;
        }
      }
}

}  // namespace
}  // namespace tovrin
