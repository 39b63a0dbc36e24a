#include <gtest/gtest.h>

#include <functional>

#include "transition/engine/render_frame.h"
#include "transition/engine/test_pictures.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

// Describes what each frame column shows: -1 for the previous picture, else
// the source column of the new picture (rows are checked to be in place).
std::vector<int> Columns(const Bitmap& frame, int row) {
  std::vector<int> cols;
  for (int x = 0; x < frame.Width(); ++x) {
    const Rgb c = frame.Pixel(x, row);
    cols.push_back(IsOld(c) ? -1 : SourceX(c));
  }
  return cols;
}

std::vector<int> Expect(int w, const std::function<int(int)>& f) {
  std::vector<int> v;
  for (int x = 0; x < w; ++x) v.push_back(f(x));
  return v;
}

TEST(EdgeStyles, WorkedExamplesOnAThousandPixelWidePicture) {
  struct Case {
    int style, w, progress;
    std::function<int(int)> column;  // frame column -> source column or -1
  } cases[] = {
      // Slide in from right at P = 30: columns 0..299 of the new picture at 700..999.
      {3, 1000, 30, [](int x) { return x < 700 ? -1 : x - 700; }},
      // Expand in to middle at P = 50: source 375..624 magnified four times.
      {9, 1000, 50, [](int x) { return 375 + x / 4; }},
      // Unroll from left: the roll (X, R) shows source R..2R-X mirrored.
      {14, 1000, 10, [](int x) { return x < 100   ? x
                                        : x < 150 ? 299 - x
                                                  : -1; }},
      {14, 1000, 50, [](int x) { return x < 500   ? x
                                        : x < 600 ? 1199 - x
                                                  : -1; }},
      {14, 1000, 90, [](int x) { return x < 900   ? x
                                        : x < 950 ? 1899 - x
                                                  : -1; }},
      // Unroll from right at P = 50: roll (400, 500) shows 300..399 mirrored.
      {15, 1000, 50, [](int x) { return x < 400   ? -1
                                        : x < 500 ? 799 - x
                                                  : x; }},
      // Build up from right at P = 50, W = 800: columns 400..439 stretched tenfold.
      {16, 800, 50, [](int x) { return x < 400 ? x : 400 + (x - 400) / 10; }},
      // Reveal in from sides at P = 0: the first piece copies column 0 only.
      {12, 1000, 0, [](int x) { return x == 0 ? 0 : -1; }},
      // Expand in from right / left at P = 100: the new picture in place.
      {7, 1000, 100, [](int x) { return x; }},
      {8, 1000, 100, [](int x) { return x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " P=" << c.progress);
    const Bitmap frame = RenderAt(c.style, c.w, 4, c.progress);
    EXPECT_EQ(Columns(frame, 2), Expect(c.w, c.column));
    for (int x = 0; x < c.w; ++x)
      if (!IsOld(frame.Pixel(x, 2))) {
        ASSERT_EQ(SourceY(frame.Pixel(x, 2)), 2);
      }
  }
}

TEST(EdgeStyles, VerticalTwinsMirrorTheHorizontalGeometry) {
  // Each vertical style on an H-high picture shows in rows what its
  // horizontal twin shows in columns on a picture of the transposed size.
  const std::pair<int, int> twins[] = {{1, 18},  {2, 19},  {3, 20},  {4, 21},  {5, 22},  {6, 23},
                                       {7, 24},  {8, 25},  {9, 26},  {10, 27}, {11, 28}, {12, 29},
                                       {13, 30}, {14, 31}, {15, 32}, {16, 33}, {17, 34}};
  for (const auto& [hs, vs] : twins) {
    for (int p : {0, 13, 50, 77, 99}) {
      const Bitmap a = RenderAt(hs, 90, 7, p);  // W = 90 >= H: X scaled from P
      const Bitmap b = RenderAt(vs, 7, 90, p);  // H = 90 > W: Y scaled from P
      for (int i = 0; i < 90; ++i) {
        const Rgb ca = a.Pixel(i, 3), cb = b.Pixel(3, i);
        ASSERT_EQ(IsOld(ca), IsOld(cb)) << hs << "/" << vs << " P=" << p << " at " << i;
        if (!IsOld(ca)) {
          ASSERT_EQ(SourceX(ca), SourceY(cb)) << hs << "/" << vs << " P=" << p;
        }
      }
    }
  }
}

TEST(EdgeStyles, CornerStylesCombineBothAxes) {
  // Style 41 (slide in from top left) at P = 50 on 200×100: X = 100, Y = 50,
  // T = (-100, -50, 100, 50): the bottom-right quarter of the new picture.
  const Bitmap f = RenderAt(41, 200, 100, 50);
  EXPECT_EQ(f.Pixel(0, 0), NewPixel(100, 50));
  EXPECT_EQ(f.Pixel(99, 49), NewPixel(199, 99));
  EXPECT_TRUE(IsOld(f.Pixel(100, 10)));
  EXPECT_TRUE(IsOld(f.Pixel(10, 50)));
  // Style 45 (reveal from bottom right): the new picture in place in (100, 50, 200, 100).
  const Bitmap g = RenderAt(45, 200, 100, 50);
  EXPECT_EQ(g.Pixel(150, 75), NewPixel(150, 75));
  EXPECT_TRUE(IsOld(g.Pixel(99, 75)));
}

TEST(EdgeStyles, TwoPieceStylesReportEachPiece) {
  std::vector<Rect> reported;
  RenderAt(14, 1000, 4, 50, &reported);  // the roll, then the uncovered part
  EXPECT_EQ(reported, (std::vector<Rect>{{500, 0, 600, 4}, {0, 0, 500, 4}}));
  reported.clear();
  RenderAt(34, 10, 100, 30, &reported);
  EXPECT_EQ(reported, (std::vector<Rect>{{0, 70, 10, 100}, {0, 0, 10, 70}}));
}

TEST(EdgeStyles, DegenerateSizesNeverFail) {
  for (int style = 1; style <= 46; ++style)
    for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {5, 1}, {2, 2}, {0, 0}, {0, 3}})
      for (int p : {0, 1, 33, 50, 99, 100}) {
        const Bitmap f = RenderAt(style, w, h, p);
        if (p == 100) {
          EXPECT_TRUE(f.SamePixels(MakeNew(w, h))) << style;
        }
      }
}

}  // namespace
}  // namespace tovrin
