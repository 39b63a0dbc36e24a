#include "transition/engine/pan_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/random.h"
#include "transition/engine/column_gather.h"
#include "transition/engine/test_random.h"

namespace tovrin {
namespace {

using testing_pictures::NoisePicture;

// Restores the processor's own widths after a test that forced others.
struct DefaultWidths {
  int vector = PanZoomVectorBytes(), gather = GatherWindowBytes();
  ~DefaultWidths() {
    ForcePanZoomVectorBytes(vector);
    ForceGatherWindowBytes(gather);
  }
};

std::vector<int> VectorWidths() {
  std::vector<int> out;
  for (int bytes : {0, 16, 32, 64}) {
    DefaultWidths keep;
    if (ForcePanZoomVectorBytes(bytes)) out.push_back(bytes);
  }
  return out;
}

// The picture `pic` (its whole bounds) at progress t, computed pixel by
// pixel in double precision from the plan's visible window: output pixel
// centres map linearly onto the window, samples are clamped to the outer
// pixel centres and blended from the four neighbours.
Rgb ReferencePixel(const Bitmap& pic, const PanZoomPlan::Window& win, int i, int j) {
  const int w = pic.Width(), h = pic.Height();
  auto axis = [](double start, double span, int n, int k, int& i0, int& i1, double& f) {
    double u = start + (k + 0.5) * span / n - 0.5;
    u = std::min(std::max(u, 0.0), n - 1.0);
    i0 = static_cast<int>(std::floor(u));
    i1 = std::min(i0 + 1, n - 1);
    f = u - i0;
  };
  int x0, x1, y0, y1;
  double fx, fy;
  axis(win.left, win.width, w, i, x0, x1, fx);
  axis(win.top, win.height, h, j, y0, y1, fy);
  auto channel = [&](uint8_t Rgb::*c) {
    const double top = pic.Pixel(x0, y0).*c * (1 - fx) + pic.Pixel(x1, y0).*c * fx;
    const double bottom = pic.Pixel(x0, y1).*c * (1 - fx) + pic.Pixel(x1, y1).*c * fx;
    return static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
  };
  return {channel(&Rgb::r), channel(&Rgb::g), channel(&Rgb::b)};
}

// A plan for a picture of w×h placed at (ox, oy) in the frame.
PanZoomPlan PlanFor(int ox, int oy, int w, int h, uint64_t seed) {
  PanZoomRandom rng(seed);
  return PanZoomPlan::Choose({ox, oy, ox + w, oy + h}, 5000, rng);
}

TEST(PanZoomRender, MatchesAnExactBilinearComputationOnEveryPath) {
  DefaultWidths keep;
  struct Case {
    int w, h;
    bool checkered = false;  // neighbours 255 apart, where the weights' rounding shows most
  };
  // Mixed sizes in turn, so that each path's one renderer grows and shrinks
  // its rows between frames.
  const Case cases[] = {{64, 48}, {1, 1}, {641, 361}, {3, 7},           {257, 129},   {9, 1},
                        {31, 17}, {1, 9}, {2, 2},     {200, 120, true}, {35, 6, true}};
  const double ts[] = {1e-6, 0.1, 0.37, 0.5, 0.83, 1.0};
  PanZoomRenderer renderers[4][3];  // by vector width (0, 16, 32, 64) and gather width (0, 16, 64)
  int seed = 0;
  for (const Case& c : cases) {
    Bitmap pic = NoisePicture(c.w, c.h, static_cast<uint32_t>(c.w * 1000 + c.h));
    if (c.checkered) {
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < 3 * c.w; ++x) pic.Row(y)[x] = (x / 3 + y + x % 3) % 2 ? 255 : 0;
    }
    // The picture sits inside a larger frame and a larger source, at
    // different offsets, as the fitted picture does on a prepared one.
    Bitmap src(c.w + 7, c.h + 5, {250, 0, 250});
    src.Draw(4, 3, pic);
    const Rect from{4, 3, 4 + c.w, 3 + c.h};
    for (double t : ts) {
      const PanZoomPlan plan = PlanFor(5, 2, c.w, c.h, ++seed);
      const PanZoomPlan::Window win = plan.VisibleAt(t);
      std::vector<Bitmap> frames;
      for (int vector : VectorWidths()) {
        for (int gather : {0, 16, 64}) {
          if (!ForcePanZoomVectorBytes(vector) || !ForceGatherWindowBytes(gather)) continue;
          Bitmap frame(c.w + 11, c.h + 4, {1, 2, 3});
          PanZoomRenderer& renderer =
              renderers[vector == 64 ? 3 : vector / 16][gather == 64 ? 2 : gather / 16];
          ASSERT_TRUE(renderer.Render(frame, src, from, plan, t));
          frames.push_back(std::move(frame));
        }
      }
      ASSERT_FALSE(frames.empty());
      for (const Bitmap& f : frames) EXPECT_TRUE(f.SamePixels(frames[0])) << c.w << "x" << c.h;
      int worst = 0;
      for (int j = 0; j < c.h; ++j) {
        for (int i = 0; i < c.w; ++i) {
          const Rgb want = ReferencePixel(pic, win, i, j), got = frames[0].Pixel(5 + i, 2 + j);
          worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g),
                            std::abs(want.b - got.b)});
        }
      }
      EXPECT_LE(worst, 1) << c.w << "x" << c.h << " t=" << t;
    }
  }
}

TEST(PanZoomRender, StartsAsAnExactCopyAndTouchesNothingOutsideTheArea) {
  const Bitmap pic = NoisePicture(199, 101, 3);
  const Bitmap before = NoisePicture(230, 140, 4);
  Rect area{17, 29, 17 + 199, 29 + 101};
  PanZoomRandom rng(9);
  const PanZoomPlan plan = PanZoomPlan::Choose(area, 8000, rng);
  PanZoomRenderer renderer;
  // The same renderer draws frames in any order, as a show with a paused
  // or restarted clock would.
  for (double t : {0.6, 0.0, 1.0, -3.0, 0.2}) {
    Bitmap frame = before;
    ASSERT_TRUE(renderer.Render(frame, pic, pic.Bounds(), plan, t));
    bool outsideKept = true, insideSource = true;
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < frame.Width(); ++x) {
        if (area.Contains(x, y)) {
          insideSource =
              insideSource && frame.Pixel(x, y) == pic.Pixel(x - area.left, y - area.top);
        } else {
          outsideKept = outsideKept && frame.Pixel(x, y) == before.Pixel(x, y);
        }
      }
    }
    EXPECT_TRUE(outsideKept) << "t=" << t;
    EXPECT_EQ(insideSource, t <= 0) << "t=" << t;
  }
}

TEST(PanZoomRender, ShowsNothingFromOutsideThePicture) {
  // A plain picture amid a loud border: any sample taken outside it, or any
  // weight given to a pixel beyond its edge, brings the border's colour in.
  const Rgb inside{10, 200, 30}, border{250, 0, 250};
  const int sizes[][2] = {{1, 1}, {2, 5}, {97, 3}, {160, 90}, {90, 160}};
  uint64_t seed = 100;
  for (const auto& s : sizes) {
    Bitmap src(s[0] + 2, s[1] + 2, border);
    src.FillRect({1, 1, 1 + s[0], 1 + s[1]}, inside);
    for (int round = 0; round < 20; ++round) {
      const PanZoomPlan plan = PlanFor(0, 0, s[0], s[1], ++seed);
      Bitmap frame(s[0], s[1]);
      PanZoomRenderer renderer;
      ASSERT_TRUE(renderer.Render(frame, src, {1, 1, 1 + s[0], 1 + s[1]}, plan, round / 19.0));
      EXPECT_TRUE(frame.SamePixels(Bitmap(s[0], s[1], inside))) << s[0] << "x" << s[1];
    }
  }
}

TEST(PanZoomRender, RefusesWhatItCannotDrawAndLeavesTheFrame) {
  const Bitmap pic = NoisePicture(40, 30, 5);
  const Bitmap before = NoisePicture(60, 50, 6);
  PanZoomRenderer renderer;
  struct Case {
    Rect area, from;
  } cases[] = {
      {{0, 0, 0, 30}, {0, 0, 0, 30}},     // empty
      {{30, 0, 70, 30}, {0, 0, 40, 30}},  // past the frame's right edge
      {{0, -1, 40, 29}, {0, 0, 40, 30}},  // above the frame
      {{0, 0, 40, 30}, {1, 0, 41, 30}},   // past the source
      {{0, 0, 40, 30}, {0, 0, 39, 30}},   // sizes differ
  };
  for (const Case& c : cases) {
    PanZoomPlan plan;
    plan.area = c.area;
    plan.endScale = 1.1;
    Bitmap frame = before;
    EXPECT_FALSE(renderer.Render(frame, pic, c.from, plan, 0.5));
    EXPECT_TRUE(frame.SamePixels(before));
  }
  Bitmap self = before;
  PanZoomPlan plan = PlanFor(0, 0, 40, 30, 1);
  EXPECT_FALSE(renderer.Render(self, self, {0, 0, 40, 30}, plan, 0.5));
  EXPECT_TRUE(self.SamePixels(before));
}

// Aspect ratios from very wide to very tall, and a single pixel.
const int kAreas[][2] = {{1920, 1080}, {1080, 1920}, {3840, 2160}, {4000, 3},
                         {3, 4000},    {1, 1},       {641, 479},   {2, 2}};

TEST(PanZoomPlan, ChoicesStayWithinTheirRangesAndTheWindowInsideThePicture) {
  for (const auto& a : kAreas) {
    const double w = a[0], h = a[1];
    for (uint64_t seed = 0; seed < 300; ++seed) {
      const PanZoomPlan plan = PlanFor(12, 34, a[0], a[1], seed * 7919 + 1);
      ASSERT_GE(plan.endScale, PanZoomPlan::kMinScale);
      ASSERT_LE(plan.endScale, PanZoomPlan::kMaxScale);
      ASSERT_TRUE(plan.fixX >= 0 && plan.fixX <= w && plan.fixY >= 0 && plan.fixY <= h);
      for (int k = 0; k <= 64; ++k) {
        const double t = k / 64.0;
        const PanZoomPlan::Window win = plan.VisibleAt(t);
        const double eps = 1e-9 * std::max(w, h);
        ASSERT_GE(win.left, 0);
        ASSERT_GE(win.top, 0);
        ASSERT_LE(win.left + win.width, w + eps) << a[0] << "x" << a[1] << " seed " << seed;
        ASSERT_LE(win.top + win.height, h + eps);
        // One scale on both axes: the picture keeps its shape.
        ASSERT_NEAR(win.width * plan.ScaleAt(t), w, eps);
        ASSERT_NEAR(win.height * plan.ScaleAt(t), h, eps);
      }
      ASSERT_NEAR(plan.ScaleAt(1), plan.endScale, 1e-12);
      ASSERT_EQ(plan.ScaleAt(0), 1);
    }
  }
}

TEST(PanZoomPlan, OddValuesInAPlanStillKeepTheWindowInside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double odd[][3] = {{nan, nan, nan}, {0.5, -10, 1e9}, {1e9, 5, 5}, {-2, 3, 3}};
  for (const auto& o : odd) {
    PanZoomPlan plan;
    plan.area = {0, 0, 64, 48};
    plan.endScale = o[0];
    plan.fixX = o[1];
    plan.fixY = o[2];
    for (double t : {0.0, 0.5, 1.0, nan}) {
      const PanZoomPlan::Window win = plan.VisibleAt(t);
      EXPECT_TRUE(win.left >= 0 && win.top >= 0 && win.width > 0 && win.height > 0);
      EXPECT_LE(win.left + win.width, 64 + 1e-9);
      EXPECT_LE(win.top + win.height, 48 + 1e-9);
    }
    Bitmap frame(64, 48);
    const Bitmap pic = NoisePicture(64, 48, 8);
    PanZoomRenderer renderer;
    EXPECT_TRUE(renderer.Render(frame, pic, pic.Bounds(), plan, 0.7));
  }
}

TEST(PanZoomPlan, MovesSteadilyOneWayAndEasesAtBothEnds) {
  for (const auto& a : kAreas) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
      const PanZoomPlan plan = PlanFor(0, 0, a[0], a[1], seed);
      const PanZoomPlan::Window first = plan.VisibleAt(0), last = plan.VisibleAt(1);
      auto cx = [](const PanZoomPlan::Window& v) { return v.left + v.width / 2; };
      auto cy = [](const PanZoomPlan::Window& v) { return v.top + v.height / 2; };
      const double dx = cx(last) - cx(first), dy = cy(last) - cy(first);
      const double dw = last.width - first.width;
      ASSERT_LT(dw, 0);  // zooms in all the way
      PanZoomPlan::Window prev = first;
      for (int k = 1; k <= 400; ++k) {
        const PanZoomPlan::Window v = plan.VisibleAt(k / 400.0);
        // Every step goes the way of the whole motion, never back.
        ASSERT_GE((cx(v) - cx(prev)) * dx, 0) << seed << " k=" << k;
        ASSERT_GE((cy(v) - cy(prev)) * dy, 0);
        ASSERT_LT(v.width, prev.width);
        ASSERT_LT(v.height, prev.height);
        // The still point stays where it is on the screen.
        ASSERT_NEAR((plan.fixX - v.left) * a[0] / v.width, plan.fixX, 1e-9 * a[0]);
        ASSERT_NEAR((plan.fixY - v.top) * a[1] / v.height, plan.fixY, 1e-9 * a[1]);
        prev = v;
      }
      // Eased: over the first and last thousandth of the interval the window
      // moves far less than a thousandth of its way (zero speed at the ends),
      // while in the middle it moves faster than the mean.
      const double d = 1e-3;
      const double startStep = plan.VisibleAt(d).width - first.width;
      const double endStep = last.width - plan.VisibleAt(1 - d).width;
      const double midStep = plan.VisibleAt(0.5 + d / 2).width - plan.VisibleAt(0.5 - d / 2).width;
      EXPECT_LT(startStep / (dw * d), 0.01);
      EXPECT_LT(endStep / (dw * d), 0.01);
      EXPECT_GT(midStep / (dw * d), 1.4);
    }
  }
}

TEST(PanZoomPlan, EaseAndProgress) {
  EXPECT_EQ(PanZoomEase(0), 0);
  EXPECT_EQ(PanZoomEase(1), 1);
  EXPECT_EQ(PanZoomEase(0.5), 0.5);
  EXPECT_EQ(PanZoomEase(-1), 0);
  EXPECT_EQ(PanZoomEase(7), 1);
  EXPECT_EQ(PanZoomEase(std::numeric_limits<double>::quiet_NaN()), 0);
  for (int k = 0; k < 1000; ++k) ASSERT_LT(PanZoomEase(k / 1000.0), PanZoomEase((k + 1) / 1000.0));

  PanZoomPlan plan;
  plan.durationMs = 5000;
  EXPECT_EQ(plan.ProgressAt(-20), 0);
  EXPECT_EQ(plan.ProgressAt(0), 0);
  EXPECT_EQ(plan.ProgressAt(2500), 0.5);
  EXPECT_EQ(plan.ProgressAt(5000), 1);
  EXPECT_EQ(plan.ProgressAt(90000), 1);
  plan.durationMs = 0;
  EXPECT_EQ(plan.ProgressAt(100), 0);
}

// The shift on screen between two windows: a pan moves every point alike, a
// zoom most at the far edge; picture pixels count by the zoom.
TEST(PanZoomShift, PansAndZoomsInScreenPixels) {
  using W = PanZoomPlan::Window;
  struct Row {
    W a, b;
    double shift;
  };
  const Row rows[] = {
      {{0, 0, 100, 50}, {0, 0, 100, 50}, 0},            // still
      {{0, 0, 100, 50}, {0.5, 0, 100, 50}, 1.0},        // half a picture pixel at 2x
      {{0, 0, 100, 50}, {0, 0.25, 100, 50}, 1.0},       // a quarter at 4x (height 50 over 200)
      {{0, 0, 100, 50}, {0, 0, 99, 49.5}, 200.0 / 99},  // zoom: the far edge, at the larger zoom
      {{10, 5, 80, 40}, {10, 5, 80, 40}, 0},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(PanZoomShift(r.a, r.b, 200, 200), r.shift, 1e-9)
        << r.b.left << "," << r.b.top << " " << r.b.width << "x" << r.b.height;
  }
  EXPECT_EQ(PanZoomShift({0, 0, 0, 0}, {0, 0, 100, 50}, 200, 200), 0);
  EXPECT_EQ(PanZoomShift({0, 0, 100, 50}, {1, 1, 100, 50}, 0, 0), 0);
  // A slow plan over ten minutes moves a 1080p picture by a quarter pixel
  // only every so often: far fewer frames than the display's 60 a second.
  const PanZoomPlan plan{{0, 0, 1920, 1080}, 600000, 1.15, 960, 540};
  int frames = 0;
  PanZoomPlan::Window drawn = plan.VisibleAt(0);
  for (int64_t ms = 0; ms <= 600000; ms += 16) {
    const PanZoomPlan::Window w = plan.VisibleAt(plan.ProgressAt(ms));
    if (PanZoomShift(drawn, w, 1920, 1080) >= 0.25) {
      drawn = w;
      ++frames;
    }
  }
  EXPECT_GT(frames, 100);
  EXPECT_LT(frames, 600000 / 16 / 20);
}

TEST(PanZoomPlan, DrawsOnlyFromItsOwnGenerator) {
  // The process-wide sequence is the same whether or not plans are drawn in
  // between, so pictures and styles keep their order with pan and zoom on.
  RandomizeWithSeed(77);
  std::vector<int32_t> alone;
  for (int k = 0; k < 20; ++k) alone.push_back(Random(1000000));
  RandomizeWithSeed(77);
  PanZoomRandom rng(77);
  std::vector<int32_t> mixed;
  for (int k = 0; k < 20; ++k) {
    PanZoomPlan::Choose({0, 0, 1920, 1080}, 5000, rng);
    mixed.push_back(Random(1000000));
  }
  EXPECT_EQ(alone, mixed);

  // Its own draws repeat with the seed and differ between seeds.
  PanZoomRandom a(5), b(5), c(6);
  const PanZoomPlan pa = PanZoomPlan::Choose({0, 0, 800, 600}, 1000, a);
  const PanZoomPlan pb = PanZoomPlan::Choose({0, 0, 800, 600}, 1000, b);
  const PanZoomPlan pc = PanZoomPlan::Choose({0, 0, 800, 600}, 1000, c);
  EXPECT_EQ(pa.endScale, pb.endScale);
  EXPECT_EQ(pa.fixX, pb.fixX);
  EXPECT_EQ(pa.fixY, pb.fixY);
  EXPECT_NE(pa.fixX, pc.fixX);
}

}  // namespace
}  // namespace tovrin
