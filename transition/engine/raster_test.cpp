#include "transition/engine/raster.h"

#include <gtest/gtest.h>

#include <random>

#include "transition/engine/column_gather.h"
#include "transition/engine/test_pictures.h"
#include "transition/engine/test_random.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

TEST(StretchCopy, MagnifiesAndShrinksWithNearestPixels) {
  const Bitmap src = MakeNew(40, 30);
  Bitmap dst = MakeOld(40, 30);
  // Columns 10..19 of the source magnified twice over 0..19, rows kept.
  StretchCopy(dst, {0, 0, 20, 30}, src, {10, 0, 20, 30});
  for (int x = 0; x < 20; ++x) EXPECT_EQ(SourceX(dst.Pixel(x, 7)), 10 + x / 2);
  EXPECT_TRUE(IsOld(dst.Pixel(20, 7)));
  // The whole source shrunk into a 20×15 box at (20, 15).
  StretchCopy(dst, {20, 15, 40, 30}, src, src.Bounds());
  EXPECT_EQ(dst.Pixel(20, 15), NewPixel(0, 0));
  EXPECT_EQ(dst.Pixel(39, 29), NewPixel(38, 28));
  EXPECT_EQ(dst.Pixel(25, 20), NewPixel(10, 10));
}

// The row copies take shortcuts (shuffled blocks, repeated rows); over random
// scales, offsets and mirrors they must give exactly the plain formula.
void StretchesMatchThePlainFormula() {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> size(1, 90), pos(-40, 120), flip(0, 3);
  const Bitmap src = MakeNew(100, 40);
  for (int round = 0; round < 400; ++round) {
    const int tw = size(rng) * (round % 3 == 0 ? 3 : 1), uw = size(rng);
    const int th = size(rng) % 13 + 1, uh = size(rng) % 40 + 1;
    const Rect t{pos(rng), pos(rng) % 40, 0, 0};
    const Rect target{t.left, t.top, t.left + tw, t.top + th};
    const int ul = std::abs(pos(rng)) % 60 + 20, ut = std::abs(pos(rng)) % 10;
    const Rect source{ul, ut, std::min(100, ul + uw), std::min(40, ut + uh)};
    const bool mh = flip(rng) & 1, mv = flip(rng) & 2;
    Bitmap dst = MakeOld(130, 50);
    StretchCopyMirrored(dst, target, src, source, mh, mv);
    const int sw = source.Width(), sh = source.Height();
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 130; ++x) {
        Rgb want = OldPixel(x, y);
        if (target.Contains(x, y)) {
          const int i = mh ? target.right - 1 - x : x - target.left;
          const int k = mv ? target.bottom - 1 - y : y - target.top;
          want = NewPixel(source.left + i * sw / tw, source.top + k * sh / th);
        }
        ASSERT_EQ(dst.Pixel(x, y), want) << "round " << round << " at " << x << "," << y;
      }
  }
}

TEST(StretchCopy, FastPathsMatchThePlainFormula) {
  const int chosen = GatherWindowBytes();
  for (int window : {0, 16, 64}) {
    if (!ForceGatherWindowBytes(window)) continue;
    SCOPED_TRACE(window);
    StretchesMatchThePlainFormula();
  }
  ASSERT_TRUE(ForceGatherWindowBytes(chosen));
}

TEST(StretchCopy, TargetOutsideTheFrameShowsOnlyItsVisiblePart) {
  const Bitmap src = MakeNew(100, 10);
  Bitmap dst = MakeOld(100, 10);
  StretchCopy(dst, {70, 0, 170, 10}, src, src.Bounds());  // style 3 at P = 30
  for (int x = 0; x < 100; ++x) {
    if (x < 70) {
      EXPECT_TRUE(IsOld(dst.Pixel(x, 3)));
    } else {
      EXPECT_EQ(dst.Pixel(x, 3), NewPixel(x - 70, 3));
    }
  }
  StretchCopy(dst, {-500, -500, -400, -400}, src, src.Bounds());  // wholly outside: nothing
  StretchCopy(dst, {0, 0, 0, 10}, src, src.Bounds());             // no area: nothing
  EXPECT_TRUE(IsOld(dst.Pixel(0, 0)));
}

TEST(StretchCopy, SourceBeyondThePictureIsCutWithTheTargetInProportion) {
  const Bitmap src = MakeNew(100, 4);
  Bitmap dst = MakeOld(100, 4);
  // 50 source columns from 90 over 10 target columns: only 90..99 exist,
  // a fifth of the source, so two target columns are drawn.
  StretchCopy(dst, {90, 0, 100, 4}, src, {90, 0, 140, 4});
  EXPECT_EQ(SourceX(dst.Pixel(90, 0)), 90);
  EXPECT_EQ(SourceX(dst.Pixel(91, 0)), 95);
  for (int x = 92; x < 100; ++x) EXPECT_TRUE(IsOld(dst.Pixel(x, 0)));
}

TEST(StretchCopy, CopyOntoItselfReadsThePixelsAsTheyWere) {
  Bitmap b = MakeNew(50, 3);
  StretchCopy(b, {10, 0, 50, 3}, b, {0, 0, 40, 3});  // shift right by 10, overlapping
  for (int x = 10; x < 50; ++x) EXPECT_EQ(b.Pixel(x, 1), NewPixel(x - 10, 1)) << x;
}

TEST(StretchCopyMirrored, MirrorsEachAxisIndependently) {
  const Bitmap src = MakeNew(8, 6);
  Bitmap dst(8, 6);
  StretchCopyMirrored(dst, src.Bounds(), src, src.Bounds(), true, false);
  EXPECT_EQ(dst.Pixel(0, 2), NewPixel(7, 2));
  EXPECT_EQ(dst.Pixel(7, 5), NewPixel(0, 5));
  StretchCopyMirrored(dst, src.Bounds(), src, src.Bounds(), false, true);
  EXPECT_EQ(dst.Pixel(1, 0), NewPixel(1, 5));
  StretchCopyMirrored(dst, src.Bounds(), src, src.Bounds(), true, true);
  EXPECT_EQ(dst.Pixel(0, 0), NewPixel(7, 5));
  // Mirrored and magnified: 4 source columns over 8 target columns.
  StretchCopyMirrored(dst, {0, 0, 8, 6}, src, {2, 0, 6, 6}, true, false);
  const int want[8] = {5, 5, 4, 4, 3, 3, 2, 2};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(SourceX(dst.Pixel(x, 0)), want[x]);
}

TEST(MirrorCopyRect, CutsTheSourceToTheBitmapFirst) {
  const Bitmap src = MakeNew(10, 2);
  Bitmap dst = MakeOld(10, 2);
  // Source 8..12 is cut to 8..9 and spread over the whole 4-column target.
  MirrorCopyRect(dst, {2, 0, 6, 2}, src, {8, 0, 12, 2}, true, false);
  const int want[4] = {9, 9, 8, 8};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(SourceX(dst.Pixel(2 + x, 1)), want[x]);
  EXPECT_TRUE(IsOld(dst.Pixel(1, 1)));
  EXPECT_TRUE(IsOld(dst.Pixel(6, 1)));
  MirrorCopyRect(dst, {0, 0, 4, 2}, src, {20, 0, 30, 2}, true, false);  // nothing left
  EXPECT_TRUE(IsOld(dst.Pixel(0, 0)));
}

TEST(CopyThroughRegion, DrawsOnlyTheRegionsPixelsClippedToTheBitmap) {
  const Bitmap src = MakeNew(20, 20);
  Bitmap dst = MakeOld(20, 20);
  const Rect parts[] = {{-5, -5, 3, 3}, {10, 10, 40, 12}};
  CopyThroughRegion(dst, src, Region::FromRects(parts));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool in = (x < 3 && y < 3) || (x >= 10 && y >= 10 && y < 12);
      EXPECT_EQ(!IsOld(dst.Pixel(x, y)), in) << x << "," << y;
    }
}

// Ragged stripes and speckles: bands of many narrow spans that change from
// band to band go through the byte-mask path; every pixel must still follow
// the region exactly.
TEST(CopyThroughRegion, ManyNarrowSpansFollowTheRegionExactly) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<int> len(0, 60), gap(1, 4), off(-6, 6);
    std::vector<Rect> rects;
    for (int x = -3; x < 125; x += 5 + gap(rng) % 3) {
      const int top = round % 2 ? 0 : len(rng), bottom = top + len(rng);
      rects.push_back({x, top + off(rng), x + gap(rng), bottom});
    }
    for (int i = 0; i < round; ++i)
      rects.push_back({len(rng) * 2, len(rng), len(rng) * 2 + 2, len(rng) + 2});
    const Region region = Region::FromRects(rects);
    const Bitmap src = MakeNew(120, 64);
    Bitmap dst = MakeOld(120, 64);
    CopyThroughRegion(dst, src, region);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(dst.Pixel(x, y), region.Contains(x, y) ? NewPixel(x, y) : OldPixel(x, y))
            << "round " << round << " at " << x << "," << y;
  }
}

// Drawing straight through rectangles must give exactly what drawing through
// their region gives, for unions and for the intersection of two unions.
TEST(CopyThroughRects, SamePixelsAsTheRegionOfTheRectangles) {
  std::mt19937 rng(2024);
  const std::pair<int, int> sizes[] = {{1, 1}, {63, 20}, {64, 9}, {65, 33}, {200, 70}, {301, 41}};
  for (int round = 0; round < 240; ++round) {
    const auto [w, h] = sizes[round % 6];
    RectClip clip{RandomRects(rng, 1 + round % 70, {-20, -20, w + 20, h + 20}), std::nullopt};
    Region region = Region::FromRects(clip.rects);
    if (round % 3 == 0) {
      clip.within = RandomRects(rng, 1 + round % 50, {-20, -20, w + 20, h + 20});
      region = region.Intersect(Region::FromRects(*clip.within));
    }
    const Bitmap src = MakeNew(w, h), old = MakeOld(w, h);
    Bitmap want = old, got = old;
    CopyThroughRegion(want, src, region);
    CopyThroughRects(got, src, clip);
    ASSERT_TRUE(got.SamePixels(want)) << "round " << round;
    // The previous picture put in by the same pass.
    Bitmap onePass(w, h), regionOnePass(w, h);
    CopyThroughRects(onePass, src, clip, &old);
    CopyThroughRegion(regionOnePass, src, region, &old);
    ASSERT_TRUE(onePass.SamePixels(want)) << "round " << round;
    ASSERT_TRUE(regionOnePass.SamePixels(want)) << "round " << round;
  }
  {
    // An `under` of another size is drawn first, then the clip.
    const Bitmap src = MakeNew(30, 20), small = MakeOld(10, 10);
    Bitmap want(30, 20), got(30, 20), gotRegion(30, 20);
    want.Draw(0, 0, small);
    const RectClip clip{{{5, 5, 25, 8}, {0, 15, 3, 20}}, std::nullopt};
    CopyThroughRects(want, src, clip);
    CopyThroughRects(got, src, clip, &small);
    CopyThroughRegion(gotRegion, src, Region::FromRects(clip.rects), &small);
    EXPECT_TRUE(got.SamePixels(want));
    EXPECT_TRUE(gotRegion.SamePixels(want));
  }
  // No rectangles, or an empty second union: nothing drawn.
  const Bitmap src = MakeNew(70, 5);
  Bitmap dst = MakeOld(70, 5);
  CopyThroughRects(dst, src, RectClip{});
  CopyThroughRects(dst, src, RectClip{{{0, 0, 70, 5}}, std::vector<Rect>{}});
  EXPECT_TRUE(dst.SamePixels(MakeOld(70, 5)));
}

TEST(Bitmap, ZeroSizesAndResizeKeepPixels) {
  Bitmap empty(0, 5);
  EXPECT_TRUE(empty.IsEmpty());
  Bitmap b = MakeNew(3, 2);
  b.Resize(5, 3, {1, 2, 3});
  EXPECT_EQ(b.Pixel(2, 1), NewPixel(2, 1));
  EXPECT_EQ(b.Pixel(4, 2), (Rgb{1, 2, 3}));
  EXPECT_EQ(b.Pixel(3, 0), (Rgb{1, 2, 3}));
  Bitmap c = b;
  EXPECT_TRUE(c.SamePixels(b));
  c.SetPixel(0, 0, {9, 9, 9});
  EXPECT_FALSE(c.SamePixels(b));
}

// A screen-sized bitmap lives in memory of its own aligned to a huge page
// (except in sanitizer builds), and behaves as any other: filled, copied,
// moved, grown past its memory and shrunk back, its pixels kept.
TEST(Bitmap, LargeBitmapsKeepTheirPixelsThroughCopiesAndResizes) {
  Bitmap big = MakeNew(1920, 1080);
  if (LargeBufferBytes() != 0) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.Bits()) % kHugePageBytes, 0u);
  }
  const Bitmap copy = big;
  EXPECT_TRUE(copy.SamePixels(MakeNew(1920, 1080)));
  Bitmap moved = std::move(big);
  EXPECT_TRUE(moved.SamePixels(copy));
  moved.Resize(2600, 1500, {1, 2, 3});
  EXPECT_EQ(moved.Pixel(1919, 1079), NewPixel(1919, 1079));
  EXPECT_EQ(moved.Pixel(2599, 1499), (Rgb{1, 2, 3}));
  moved.Resize(1920, 1080, {1, 2, 3});
  EXPECT_TRUE(moved.SamePixels(copy));
  Bitmap small(16, 16);  // under the threshold: the usual allocator
  small = copy;
  EXPECT_TRUE(small.SamePixels(copy));
}

// A bitmap resized within its memory moves its rows in place: every way the
// row length and the row count can change, against a fresh bitmap drawn
// the plain way, and the memory is the same one throughout.
TEST(Bitmap, ResizeWithinItsMemoryKeepsPixels) {
  const Rgb fill{7, 8, 9};
  struct Size {
    int32_t w, h;
  };
  const Size sizes[] = {{37, 23}, {41, 23}, {37, 19}, {29, 25}, {45, 11}, {1, 1}, {0, 4}, {37, 23}};
  Bitmap b(50, 30);  // the largest memory first
  const uint8_t* memory = b.Bits();
  Bitmap prev = MakeNew(37, 23);
  b.Resize(37, 23, fill);
  b.Draw(0, 0, prev);
  for (const Size& s : sizes) {
    Bitmap want(s.w, s.h, fill);
    want.Draw(0, 0, prev);
    b.Resize(s.w, s.h, fill);
    ASSERT_TRUE(b.SamePixels(want)) << s.w << "x" << s.h;
    EXPECT_EQ(b.Bits(), memory);
    prev = want;
  }
  // Beyond its memory it grows as before.
  Bitmap want(60, 40, fill);
  want.Draw(0, 0, prev);
  b.Resize(60, 40, fill);
  EXPECT_TRUE(b.SamePixels(want));
}

}  // namespace
}  // namespace tovrin
