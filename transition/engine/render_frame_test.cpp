#include "transition/engine/render_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/random.h"
#include "transition/engine/raster.h"
#include "transition/engine/test_pictures.h"

namespace tovrin {
namespace {

using namespace testing_pictures;

// Renders frames and records every event in order.
struct Harness {
  Bitmap oldBmp, newBmp, frame;
  TransitionBitmaps bitmaps;
  RenderEvents events;
  std::vector<std::string> log;
  std::vector<Rect> reported;

  Harness(int w, int h) : oldBmp(MakeOld(w, h)), newBmp(MakeNew(w, h)), frame(w, h) {
    bitmaps = {&frame, &newBmp, &oldBmp};
    events.onBeforeNewFrame = [this](const Bitmap&, Bitmap&) { log.push_back("before"); };
    events.onAfterNewFrame = [this](const Bitmap&, Bitmap&) { log.push_back("after"); };
    events.invalidateFrameArea = [this](const Rect& r) {
      log.push_back("invalidate");
      reported.push_back(r);
    };
    events.repaintNow = [this] { log.push_back("repaint"); };
  }
  FrameParams Render(int style, int progress, int step = 4) {
    FrameParams p{static_cast<TShowStyle>(style), static_cast<uint16_t>(step),
                  static_cast<uint8_t>(progress)};
    log.clear();
    reported.clear();
    RenderFrame(bitmaps, p, events);
    return p;
  }
};

TEST(RenderFrame, EveryAvailableStyleShowsTheNewPictureAtTheEnd) {
  for (auto [w, h] : {std::pair{37, 23}, {23, 37}, {1, 1}, {1, 9}, {64, 64}}) {
    Harness t(w, h);
    for (int style = 0; style <= kStyleCount; ++style) {
      if (!StyleAvailable(style)) continue;
      t.Render(style, 100);
      EXPECT_TRUE(t.frame.SamePixels(t.newBmp)) << "style " << style << " " << w << "x" << h;
    }
  }
}

TEST(RenderFrame, AtZeroOnlyEarlierPiecesOfMultiPieceStylesAreDrawn) {
  Harness t(40, 30);
  for (int style = 1; style <= kStyleCount; ++style) {
    if (!StyleAvailable(style)) continue;
    t.Render(style, 0);
    // Styles 12, 13 (29, 30) draw their first piece, one column (row) at
    // the left (top) edge, even at P = 0. Of the four-piece styles, 55 draws
    // three corner pixels, 56 the top-left one, and 57 the visible edges of
    // its top-left and top-right quarters, which start beside the frame.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool firstPiece = ((style == 12 || style == 13) && x == 0) ||
                                ((style == 29 || style == 30) && y == 0) ||
                                (style == 55 && (x == 0 || x == 39) && y == 29) ||
                                ((style == 55 || style == 56) && x == 0 && y == 0) ||
                                (style == 57 && ((x == 0 && y < 16) || (y == 0 && x >= 19)));
        ASSERT_EQ(!IsOld(t.frame.Pixel(x, y)), firstPiece)
            << "style " << style << " at " << x << "," << y;
      }
  }
}

// Without an OnBeforeNewFrame handler a stretch-copy style puts the previous
// picture only where its pieces did not land; the frame must be the same as
// when the whole previous picture is copied first.
// Without an OnBeforeNewFrame handler the renderer takes shortcuts: the
// stretch copies put the previous picture only where no piece landed, the
// clip styles draw it in the same pass as the new one, the fade and the
// moves read it from its own bitmap into a frame not filled first. Every
// style's frame (into a frame that still holds the last one drawn) must come
// out as with the handler.
TEST(RenderFrame, WithoutAHandlerEveryStyleGivesTheSameFrame) {
  for (auto [w, h] : {std::pair{41, 29}, {29, 41}, {3, 2}, {1, 1}}) {
    Harness plain(w, h), watched(w, h);
    plain.events.onBeforeNewFrame = nullptr;
    watched.events.onBeforeNewFrame = [](const Bitmap&, Bitmap&) {};
    for (int style = 1; style <= kStyleCount; ++style) {
      if (!StyleAvailable(style)) continue;
      for (int p : {0, 1, 10, 33, 50, 77, 99, 100}) {
        RandomizeWithSeed(static_cast<uint64_t>(style * 1000 + p));
        plain.Render(style, p);
        RandomizeWithSeed(static_cast<uint64_t>(style * 1000 + p));
        watched.Render(style, p);
        ASSERT_TRUE(plain.frame.SamePixels(watched.frame)) << "style " << style << " P=" << p;
        ASSERT_EQ(plain.reported, watched.reported) << "style " << style << " P=" << p;
      }
    }
  }
}

// The frame of a clip-region style drawn through the region its step
// builds when the frame does not allow drawing straight through rectangles.
Bitmap RegionPathFrame(int style, const Bitmap& oldBmp, const Bitmap& newBmp, int progress) {
  Bitmap frame = oldBmp;
  StyleFrame f{static_cast<TShowStyle>(style),
               frame,
               newBmp,
               FrameGeometry::Compute(newBmp.Width(), newBmp.Height(), progress, 4),
               4,
               newBmp.Bounds(),
               newBmp.Bounds(),
               std::nullopt,
               nullptr};
  CatalogueEntry(style).step(f);
  EXPECT_FALSE(f.cover.has_value());
  if (progress == 100) {
    frame = newBmp;
  } else if (progress != 0 && f.clip) {
    CopyThroughRegion(frame, newBmp, *f.clip);
  }
  return frame;
}

// The bar, shred, speckle and random-square styles draw straight through
// their rectangles, and without an OnBeforeNewFrame handler every clip style
// puts the previous picture in the same pass; with the same draws from the
// generator the frame must be the one the style's region gives, at every
// size and progress.
TEST(RenderFrame, ClipStylesDrawTheirRegionsPixels) {
  std::vector<int> styles;
  for (int s = 1; s <= kStyleCount; ++s)
    if (StyleAvailable(s) && FamilyOf(s) == StyleFamily::kClipRegion) styles.push_back(s);
  ASSERT_EQ(styles.size(), 65u);
  for (auto [w, h] : {std::pair{257, 131}, {130, 301}, {64, 64}, {7, 3}, {1, 1}}) {
    Harness plain(w, h), watched(w, h);
    plain.events.onBeforeNewFrame = nullptr;
    for (int style : styles) {
      for (int p : {0, 1, 10, 33, 49, 50, 51, 77, 90, 99, 100}) {
        const uint64_t seed = static_cast<uint64_t>(style * 1000 + p);
        RandomizeWithSeed(seed);
        const Bitmap want = RegionPathFrame(style, plain.oldBmp, plain.newBmp, p);
        for (Harness* run : {&plain, &watched}) {
          RandomizeWithSeed(seed);
          run->Render(style, p);
          ASSERT_TRUE(run->frame.SamePixels(want))
              << "style " << style << " " << w << "x" << h << " P=" << p
              << (run == &plain ? "" : " with OnBeforeNewFrame");
        }
      }
    }
  }
}

TEST(RenderFrame, EventOrderAndChangedAreaOfAComputedFrame) {
  Harness t(100, 50);
  t.Render(12, 50);  // two pieces: the first reported at once, the last as T
  EXPECT_EQ(t.log,
            (std::vector<std::string>{"before", "invalidate", "invalidate", "after", "repaint"}));
  ASSERT_EQ(t.reported.size(), 2u);
  EXPECT_EQ(t.reported[0], (Rect{0, 0, 26, 50}));
  EXPECT_EQ(t.reported[1], (Rect{74, 0, 100, 50}));

  t.Render(1, 30);
  EXPECT_EQ(t.reported, (std::vector<Rect>{{70, 0, 100, 50}}));
}

TEST(RenderFrame, StyleWithoutDrawingShowsThePreviousPictureUntilTheEnd) {
  Harness t(20, 20);
  std::vector<int> styles = {151, 255};  // outside the catalogue
  for (int style = 1; style <= kStyleCount; ++style)
    if (!StyleAvailable(style)) styles.push_back(style);
  for (int style : styles) {
    t.Render(style, 60);
    EXPECT_TRUE(t.frame.SamePixels(t.oldBmp)) << style;
    t.Render(style, 100);
    EXPECT_TRUE(t.frame.SamePixels(t.newBmp)) << style;
  }
}

TEST(RenderFrame, EffectProcedurePathAtItsEndsDrawsByItself) {
  Harness t(30, 20);
  t.Render(140, 0);
  EXPECT_TRUE(t.frame.SamePixels(t.oldBmp));
  EXPECT_EQ(t.log, (std::vector<std::string>{"before", "invalidate", "after"}));
  EXPECT_EQ(t.reported, (std::vector<Rect>{{0, 0, 30, 20}}));
  t.Render(140, 100);
  EXPECT_TRUE(t.frame.SamePixels(t.newBmp));
}

TEST(RenderFrame, CustomStyleWithoutHandlerCompletesInOneFrame) {
  Harness t(16, 8);
  const FrameParams p = t.Render(0, 4, 4);
  EXPECT_EQ(p.progress, 100);
  EXPECT_TRUE(t.frame.SamePixels(t.newBmp));
  EXPECT_EQ(t.reported, (std::vector<Rect>{{0, 0, 16, 8}}));
}

TEST(RenderFrame, CustomStyleWithHandlerShowsOnlyWhatTheHandlersDraw) {
  Harness t(16, 8);
  t.events.onCustomDraw = [&](const Bitmap& picture, Bitmap& screen) {
    t.log.push_back("custom");
    EXPECT_EQ(&picture, &t.newBmp);
    EXPECT_EQ(&screen, &t.frame);
    screen.SetPixel(3, 3, {1, 2, 3});
  };
  const FrameParams p = t.Render(0, 40);
  EXPECT_EQ(p.progress, 40);
  EXPECT_EQ(t.log,
            (std::vector<std::string>{"before", "custom", "invalidate", "after", "repaint"}));
  Bitmap want = t.oldBmp;
  want.SetPixel(3, 3, {1, 2, 3});
  EXPECT_TRUE(t.frame.SamePixels(want));
  t.Render(0, 100);
  EXPECT_TRUE(t.frame.SamePixels(t.newBmp));
}

TEST(RenderFrame, BeforeHandlerDrawsUnderTheStyleAndAfterHandlerOverIt) {
  Harness t(10, 10);
  t.events.onBeforeNewFrame = [](const Bitmap&, Bitmap& s) {
    s.SetPixel(0, 0, {7, 7, 7});
    s.SetPixel(9, 9, {7, 7, 7});
  };
  t.events.onAfterNewFrame = [](const Bitmap&, Bitmap& s) { s.SetPixel(1, 1, {5, 5, 5}); };
  t.Render(5, 50);  // reveal from left: columns 0..4 new
  EXPECT_EQ(t.frame.Pixel(0, 0), NewPixel(0, 0));
  EXPECT_EQ(t.frame.Pixel(9, 9), (Rgb{7, 7, 7}));
  EXPECT_EQ(t.frame.Pixel(1, 1), (Rgb{5, 5, 5}));
}

TEST(EffectCatalogue, NamesAndFamilies) {
  EXPECT_EQ(CatalogueEntry(1).name, "Expand from right");
  EXPECT_EQ(CatalogueEntry(18).name, "Expand from bottom");
  EXPECT_EQ(CatalogueEntry(33).name, "Expand from bottom");
  EXPECT_EQ(CatalogueEntry(76).name, "Unven shred from bottom");
  EXPECT_EQ(CatalogueEntry(134).name, "Push and sqeeze down");
  EXPECT_EQ(CatalogueEntry(145).name, "Rectangles apear from left and disapear to right");
  EXPECT_EQ(CatalogueEntry(150).name, "Rotational star");
  EXPECT_EQ(FamilyOf(0), StyleFamily::kCustom);
  EXPECT_EQ(FamilyOf(57), StyleFamily::kStretchCopy);
  EXPECT_EQ(FamilyOf(118), StyleFamily::kDirectPixels);
  EXPECT_EQ(FamilyOf(127), StyleFamily::kClipRegion);
  EXPECT_EQ(FamilyOf(128), StyleFamily::kEffectProcedure);
  for (int s = 0; s <= 46; ++s) EXPECT_TRUE(StyleAvailable(s)) << s;
  EXPECT_FALSE(StyleAvailable(151));
}

}  // namespace
}  // namespace tovrin
