#include "transition/engine/pixel_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "transition/engine/render_frame.h"
#include "transition/engine/test_pictures.h"
#include "transition/engine/test_random.h"

namespace tovrin {
namespace {

using testing_pictures::NoisePicture;

// The turn of the pivot styles, computed here on its own.
double Angle(int progress) {
  return static_cast<double>((100 - progress) * std::numbers::pi_v<long double> / 200);
}

// The pivot straight from its formula, in extended precision; llrint rounds
// halves to even in the default rounding mode.
void ReferencePivot(Bitmap& frame, const Bitmap& picture, int px, int py, double angle) {
  const long double s = std::sin(static_cast<long double>(angle));
  const long double c = std::cos(static_cast<long double>(angle));
  const int w = picture.Width(), h = picture.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const long double dx = x - px, dy = y - py;
      const long long sx = px + std::llrint(dx * c - dy * s);
      const long long sy = py + std::llrint(dx * s + dy * c);
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
        frame.SetPixel(x, y, picture.Pixel(static_cast<int>(sx), static_cast<int>(sy)));
      }
    }
}

Bitmap Render(int style, const Bitmap& oldBmp, const Bitmap& newBmp, int progress) {
  Bitmap frame(oldBmp.Width(), oldBmp.Height());
  TransitionBitmaps b{&frame, &newBmp, &oldBmp};
  FrameParams p{static_cast<TShowStyle>(style), 4, static_cast<uint8_t>(progress)};
  RenderFrame(b, p, RenderEvents{});
  return frame;
}

TEST(Fade, EveryComponentPairAtEveryProgress) {
  // Component 0 of frame pixel (x, y) is x mod 256, of the new picture
  // y mod 256, so every pair (f, n) occurs. Rows of 831 bytes go through
  // every vector width the processor has and the byte-by-byte rest.
  const int w = 277, h = 256;
  Bitmap oldBmp(w, h), newBmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      oldBmp.SetPixel(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y ^ x), 255});
      newBmp.SetPixel(x, y, {static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7), 0});
    }
  for (int p = 0; p <= 100; ++p) {
    const Bitmap frame = Render(118, oldBmp, newBmp, p);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < 3 * w; ++i) {
        const int f = oldBmp.Row(y)[i], n = newBmp.Row(y)[i];
        ASSERT_EQ(frame.Row(y)[i], (f * (100 - p)) / 100 + (n * p) / 100)
            << "P=" << p << " f=" << f << " n=" << n;
      }
  }
  // Tiny pictures take only the scalar path.
  for (auto [w1, h1] : {std::pair{1, 1}, {5, 3}}) {
    Bitmap a = NoisePicture(w1, h1, 1), expected = a;
    const Bitmap b = NoisePicture(w1, h1, 2);
    FadeBitmap(a, b, 37);
    for (int y = 0; y < h1; ++y)
      for (int i = 0; i < 3 * w1; ++i)
        expected.Row(y)[i] =
            static_cast<uint8_t>((expected.Row(y)[i] * 63) / 100 + (b.Row(y)[i] * 37) / 100);
    EXPECT_TRUE(a.SamePixels(expected)) << w1 << "x" << h1;
  }
}

TEST(Pivot, MatchesTheFormulaOnSmallPictures) {
  struct Pivot {
    int style;
    bool right, bottom;  // pivot beyond the right (bottom) edge, else before the left (top)
  } pivots[] = {{119, false, false}, {120, false, true}, {121, true, false}, {122, true, true}};
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {13, 9}, {40, 30}, {9, 40}}) {
    const Bitmap oldBmp = NoisePicture(w, h, 3), newBmp = NoisePicture(w, h, 4);
    for (const Pivot& pv : pivots) {
      for (int p = 0; p <= 100; ++p) {
        Bitmap expected = oldBmp;
        ReferencePivot(expected, newBmp, pv.right ? w : -1, pv.bottom ? h : -1, Angle(p));
        ASSERT_TRUE(Render(pv.style, oldBmp, newBmp, p).SamePixels(expected))
            << "style " << pv.style << " " << w << "x" << h << " P=" << p;
      }
    }
  }
}

TEST(Pivot, AnyAngleAndPivotFollowTheFormula) {
  const Bitmap newBmp = NoisePicture(23, 17, 5), oldBmp = NoisePicture(23, 17, 6);
  for (double angle : {-0.4, 0.3, 1.9, 3.3, 5.0, 1e6}) {
    for (auto [px, py] : {std::pair{-1, -1}, {3, -2}, {11, 8}, {40, 30}}) {
      Bitmap frame = oldBmp, expected = oldBmp;
      PivotBitmap(frame, newBmp, px, py, angle);
      ReferencePivot(expected, newBmp, px, py, angle);
      EXPECT_TRUE(frame.SamePixels(expected)) << angle << " about " << px << "," << py;
    }
  }
  Bitmap frame = oldBmp;
  PivotBitmap(frame, newBmp, 0, 0, std::nan(""));  // no source anywhere
  EXPECT_TRUE(frame.SamePixels(oldBmp));
}

// Renders the pivot about each corner on a w×h picture whose pixels name
// their own place, and holds every frame pixel against the formula in
// extended precision.
void ExpectFormulaOnScreenSizedPicture(const std::vector<int>& progresses) {
  using namespace testing_pictures;
  const int w = 1920, h = 1080;
  static const Bitmap newBmp = MakeNew(w, h), oldBmp = MakeOld(w, h);
  const std::pair<int, int> pivots[] = {{-1, -1}, {-1, h}, {w, -1}, {w, h}};
  Bitmap frame(w, h);
  std::vector<uint8_t> row(3 * w);  // the expected frame row
  for (int p : progresses) {
    const double angle = Angle(p);
    const long double s = std::sin(static_cast<long double>(angle));
    const long double c = std::cos(static_cast<long double>(angle));
    for (auto [px, py] : pivots) {
      frame.Draw(0, 0, oldBmp);
      PivotBitmap(frame, newBmp, px, py, angle);
      for (int y = 0; y < h; ++y) {
        const long double dy = y - py;
        for (int x = 0; x < w; ++x) {
          const long double dx = x - px;
          const long long sx = px + std::llrint(dx * c - dy * s);
          const long long sy = py + std::llrint(dx * s + dy * c);
          const Rgb e = sx >= 0 && sx < w && sy >= 0 && sy < h
                            ? NewPixel(static_cast<int>(sx), static_cast<int>(sy))
                            : OldPixel(x, y);
          row[3 * x] = e.r;
          row[3 * x + 1] = e.g;
          row[3 * x + 2] = e.b;
        }
        if (std::memcmp(frame.Row(y), row.data(), row.size()) != 0) {
          const size_t at = std::mismatch(row.begin(), row.end(), frame.Row(y)).first - row.begin();
          FAIL() << "P=" << p << " pivot " << px << "," << py << " at " << at / 3 << "," << y;
        }
      }
    }
  }
}

TEST(Pivot, FastPathGivesTheFormulasPixelsOnAScreenSizedPicture) {
  std::vector<int> all;
  for (int p = 0; p <= 100; ++p) all.push_back(p);
  ExpectFormulaOnScreenSizedPicture(all);
  // The narrower instruction sets, on a few turns each.
  const int widest = LimitPivotInstructionSet(2);
  for (int level = widest - 1; level >= 0; --level) {
    SCOPED_TRACE(testing::Message() << "instruction set " << level);
    LimitPivotInstructionSet(level);
    ExpectFormulaOnScreenSizedPicture({0, 1, 33, 50, 90, 99, 100});
  }
  LimitPivotInstructionSet(2);
}

}  // namespace
}  // namespace tovrin
