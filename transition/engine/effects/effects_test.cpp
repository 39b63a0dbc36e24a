#include "transition/engine/effects/effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "transition/engine/render_frame.h"
#include "transition/engine/test_pictures.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

// The previous picture encodes its coordinates like the new one, with the
// top bit of blue set, so a frame pixel tells which picture and which pixel.
Bitmap MakeCodedOld(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb c = NewPixel(x, y);
      c.b |= 0x80;
      b.SetPixel(x, y, c);
    }
  }
  return b;
}

struct Shown {
  bool isNew;
  int x, y;
  friend bool operator==(const Shown&, const Shown&) = default;
};

Shown Read(const Bitmap& frame, int x, int y) {
  const Rgb c = frame.Pixel(x, y);
  return {!IsOld(c), SourceX(c), SourceY(c)};
}

Bitmap Render(int style, int w, int h, int step, int progress) {
  const Bitmap oldBmp = MakeCodedOld(w, h), newBmp = MakeNew(w, h);
  Bitmap frame(w, h);
  TransitionBitmaps b{&frame, &newBmp, &oldBmp};
  FrameParams p{static_cast<TShowStyle>(style), static_cast<uint16_t>(step),
                static_cast<uint8_t>(progress)};
  RenderFrame(b, p, RenderEvents{});
  return frame;
}

// The set of pixels that show the new picture; every pixel must show its own
// place of one of the two pictures.
Region NewPixels(const Bitmap& frame) {
  std::vector<Rect> runs;
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      const Shown s = Read(frame, x, y);
      EXPECT_TRUE(s.x == x && s.y == y) << "pixel " << x << "," << y << " moved";
      if (s.isNew) runs.push_back({x, y, x + 1, y + 1});
    }
  }
  return Region::FromRects(runs);
}

Region Rects(int count, const std::function<Rect(int)>& rect) {
  std::vector<Rect> v;
  for (int k = 0; k < count; ++k) v.push_back(rect(k));
  return Region::FromRects(v);
}

TEST(PushStyles, WorkedExamplesOnAn800By600PictureAtHalfway) {
  // X = 400, Y = 300. Each case maps a frame column (row) to the picture and
  // the column (row) it shows; the other coordinate stays in place.
  struct Along {
    bool isNew;
    int at;
  };
  const struct {
    int style;
    bool vertical;
    std::function<Along(int)> along;
  } cases[] = {
      {128, false,
       [](int x) {
         return x < 400 ? Along{true, x + 400} : Along{false, x - 400};
       }},
      {129, false,
       [](int x) {
         return x < 400 ? Along{false, x + 400} : Along{true, x - 400};
       }},
      // The whole previous picture shrunk into 400 columns: every second one.
      {130, false,
       [](int x) {
         return x < 400 ? Along{true, x + 400} : Along{false, 2 * (x - 400)};
       }},
      {131, false,
       [](int x) {
         return x < 400 ? Along{false, 2 * x} : Along{true, x - 400};
       }},
      {132, true,
       [](int y) {
         return y < 300 ? Along{true, y + 300} : Along{false, y - 300};
       }},
      {133, true,
       [](int y) {
         return y < 300 ? Along{false, y + 300} : Along{true, y - 300};
       }},
      {134, true,
       [](int y) {
         return y < 300 ? Along{true, y + 300} : Along{false, 2 * (y - 300)};
       }},
      {135, true,
       [](int y) {
         return y < 300 ? Along{false, 2 * y} : Along{true, y - 300};
       }},
  };
  for (const auto& c : cases) {
    const Bitmap frame = Render(c.style, 800, 600, 4, 50);
    const int length = c.vertical ? 600 : 800;
    for (int i = 0; i < length; ++i) {
      const Along want = c.along(i);
      const Shown got = c.vertical ? Read(frame, 7, i) : Read(frame, i, 7);
      const Shown expected =
          c.vertical ? Shown{want.isNew, 7, want.at} : Shown{want.isNew, want.at, 7};
      ASSERT_EQ(got, expected) << "style " << c.style << " at " << i;
    }
  }
}

TEST(RegionStyles, WorkedExamplesOnAn800By600Picture) {
  const Region bounds(Rect{0, 0, 800, 600});
  const Region unevenStripes =
      Region::FromRects(std::vector<Rect>{{0, 0, 200, 600}, {400, 0, 600, 600}});
  const std::vector<Point> star = {{400, -100}, {475, 200}, {700, 300}, {475, 400},
                                   {400, 700},  {325, 400}, {100, 300}, {325, 200}};
  const struct {
    int style, progress;
    Region want;
  } cases[] = {
      // Blinds: period 22 (16), 37 (38) strips half a period wide.
      {136, 50,
       Rects(37,
             [](int k) {
               return Rect{22 * k, 0, 22 * k + 11, 600};
             })},
      {137, 50,
       Rects(38,
             [](int k) {
               return Rect{0, 16 * k, 800, 16 * k + 8};
             })},
      {138, 50, unevenStripes},
      // 19 × 19 tiles of 22 × 16 centred on (44i, 33j).
      {142, 50,
       Rects(361,
             [](int k) {
               const int i = k % 19, j = k / 19;
               return Rect{44 * i - 11, 33 * j - 8, 44 * i + 11, 33 * j + 8};
             })},
      // 38 bands 8 high on period 16, the last starting at 596, plus the stripes.
      {145, 50,
       Rects(38,
             [](int k) {
               return Rect{0, 4 + 16 * k, 800, 12 + 16 * k};
             })
           .Union(unevenStripes)},
      // The 200 × 150 rectangle about the centre after a quarter turn.
      {149, 25, Region(Rect{325, 200, 475, 400})},
      // The star's long points (0, 300), (800, 300) end at (400, -100), (400, 700);
      // the short ones (400, 0), (400, 600) at (700, 300), (100, 300).
      {150, 25, Region::Polygon(star)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewPixels(Render(c.style, 800, 600, 4, c.progress)), c.want.Intersect(bounds))
        << "style " << c.style;
  }
}

TEST(SweepStyles, QuarterWayTheFanReachesThreeAndAHalfDegreesBeforeThreeOClock) {
  // Centre (400, 300), radius 500; clockwise from twelve o'clock to 86.4°.
  const Region cw = NewPixels(Render(143, 800, 600, 4, 25));
  EXPECT_TRUE(cw.Contains(450, 0));
  EXPECT_TRUE(cw.Contains(700, 272));   // 84.8° from twelve o'clock
  EXPECT_FALSE(cw.Contains(700, 290));  // 88.1°
  EXPECT_FALSE(cw.Contains(399, 100));
  EXPECT_FALSE(cw.Contains(600, 500));
  EXPECT_EQ(cw.Bounds().left, 400);
  const Region acw = NewPixels(Render(144, 800, 600, 4, 25));
  EXPECT_TRUE(acw.Contains(350, 0));
  EXPECT_TRUE(acw.Contains(100, 272));
  EXPECT_FALSE(acw.Contains(100, 290));
  EXPECT_FALSE(acw.Contains(401, 100));
  EXPECT_EQ(acw.Bounds().right, 400);
}

// What a pixel of the frame shows, computed per pixel straight from the
// style's formulas; nullopt for the polygon styles (143, 144, 149, 150), of
// which only "in place" is checked here.
std::optional<Shown> Expected(int style, const FrameGeometry& g, int x, int y) {
  const int W = g.w, H = g.h, X = g.x, Y = g.y, P = g.p, S = g.s;
  auto prev = [](int a, int b) { return Shown{false, a, b}; };
  auto next = [](int a, int b) { return Shown{true, a, b}; };
  auto here = [&](bool isNew) { return Shown{isNew, x, y}; };
  // In a row of strips `width` wide every `period` from 0.
  auto strip = [](int v, int period, int width) { return period > 0 && v % period < width; };
  // In a row of bands 2d thick centred on period div 2 + k·period.
  auto band = [](int v, int period, int p) {
    const int d = period * p / 200, from = v - (period / 2 - d);
    return period > 0 && from >= 0 && from % period < 2 * d;
  };
  // In the grid of tiles of style 142, along one axis.
  auto tile = [](int v, int n, int spacing, int half) {
    for (int i = 0; i <= n; ++i) {
      if (v >= i * spacing - half && v < i * spacing + half) return true;
    }
    return false;
  };
  switch (style) {
    case 128:
      return x < X ? next(W - X + x, y) : prev(x - X, y);
    case 129:
      return x < W - X ? prev(x + X, y) : next(x - (W - X), y);
    case 130:
      return x < X ? next(W - X + x, y) : prev((x - X) * W / (W - X), y);
    case 131:
      return x < W - X ? prev(x * W / (W - X), y) : next(x - (W - X), y);
    case 132:
      return y < Y ? next(x, H - Y + y) : prev(x, y - Y);
    case 133:
      return y < H - Y ? prev(x, y + Y) : next(x, y - (H - Y));
    case 134:
      return y < Y ? next(x, H - Y + y) : prev(x, (y - Y) * H / (H - Y));
    case 135:
      return y < H - Y ? prev(x, y * H / (H - Y)) : next(x, y - (H - Y));
    case 136:
      return here(S > 0 && strip(x, W / S, W / S * P / 100));
    case 137:
      return here(S > 0 && strip(y, H / S, H / S * P / 100));
    case 138:
      return here(strip(x, X, X * P / 100));
    case 139:
      return here(strip(W - 1 - x, X, X * P / 100));
    case 140:
      return here(strip(y, Y, Y * P / 100));
    case 141:
      return here(strip(H - 1 - y, Y, Y * P / 100));
    case 142: {
      if (S <= 0) return here(false);
      const int n = S > 1 ? S / 2 : S;
      return here(tile(x, n, W / n, X / S) && tile(y, n, H / n, Y / S));
    }
    case 145:
      return here((S > 0 && band(y, H / S, P)) || strip(x, X, X * P / 100));
    case 146:
      return here((S > 0 && band(y, H / S, P)) || strip(W - 1 - x, X, X * P / 100));
    case 147:
      return here((S > 0 && band(x, W / S, P)) || strip(y, Y, Y * P / 100));
    case 148:
      return here((S > 0 && band(x, W / S, P)) || strip(H - 1 - y, Y, Y * P / 100));
    default:
      return std::nullopt;
  }
}

// Tiny and odd sizes, every Step, the first, middle and last frames the
// procedures draw: every frame finishes (no endless row, no division by a
// zero period) and shows exactly what the formulas give.
TEST(EffectStyles, EveryStepOnTinyAndOddPicturesMatchesTheFormulas) {
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 7; ++w)
    for (int h = 1; h <= 5; ++h) sizes.emplace_back(w, h);
  sizes.insert(sizes.end(), {{1, 9}, {9, 1}, {13, 7}, {7, 13}, {37, 23}, {23, 37}});
  for (const auto& [w, h] : sizes) {
    const Bitmap oldBmp = MakeCodedOld(w, h), newBmp = MakeNew(w, h);
    Bitmap frame(w, h);
    TransitionBitmaps b{&frame, &newBmp, &oldBmp};
    for (int step = 1; step <= 100; ++step) {
      for (int progress : {1, 50, 99}) {
        const FrameGeometry g = FrameGeometry::Compute(w, h, progress, step);
        for (int style = 128; style <= 150; ++style) {
          FrameParams p{static_cast<TShowStyle>(style), static_cast<uint16_t>(step),
                        static_cast<uint8_t>(progress)};
          RenderFrame(b, p, RenderEvents{});
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              const Shown got = Read(frame, x, y);
              const std::optional<Shown> want = Expected(style, g, x, y);
              const bool ok = want ? got == *want : got.x == x && got.y == y;
              ASSERT_TRUE(ok) << "style " << style << " " << w << "x" << h << " Step " << step
                              << " P=" << progress << " pixel " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(EffectStyles, DegenerateFramesShowThePreviousPictureWhereNoRowDraws) {
  const struct {
    const char* what;
    int style, w, h, step, progress;
    Region want;
  } cases[] = {
      // 7 × 1 / 90 rounds to S = 0: no period, no grid.
      {"blind, S = 0", 136, 7, 5, 1, 99, Region()},
      {"shred, S = 0", 142, 7, 5, 1, 99, Region()},
      // The bands need S, the stripes do not: X = 7, one stripe 6 wide.
      {"bands, S = 0", 145, 7, 5, 1, 99, Region(Rect{0, 0, 6, 5})},
      // S = 8 exceeds both sides: periods of 0.
      {"blind, period 0", 136, 7, 5, 100, 50, Region()},
      {"horizontal blind, period 0", 137, 7, 5, 100, 50, Region()},
      // X = 8 at P = 1: a period of 8, strips of width 0.
      {"uneven blind at P = 1", 138, 800, 600, 4, 1, Region()},
      // The fan of P = 1 has a single arc point.
      {"sweep at P = 1", 143, 800, 600, 4, 1, Region()},
      {"sweep of a 1 × 1 picture", 143, 1, 1, 4, 99, Region()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewPixels(Render(c.style, c.w, c.h, c.step, c.progress)), c.want) << c.what;
  }
}

}  // namespace
}  // namespace tovrin
