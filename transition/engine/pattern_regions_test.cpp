#include "transition/engine/pattern_regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/random.h"

namespace tovrin {
namespace {

// Compares a region with a pixel predicate over the picture and a margin
// around it (stripes may reach past the picture).
void ExpectPixels(const Region& r, int w, int h, const std::function<bool(int, int)>& in) {
  for (int y = -12; y < h + 12; ++y)
    for (int x = -12; x < w + 12; ++x) ASSERT_EQ(r.Contains(x, y), in(x, y)) << x << "," << y;
}

bool EvenBand(int v) {
  return v >= 0 && v % 10 < 5;
}
bool OddBand(int v) {
  return v >= 0 && v % 10 >= 5;
}

TEST(BarRegion, WorkedExamples) {
  // 1000 by 100 (and 1000 by 600 for the crossings), S = MulDiv(1000, 4, 90) = 44.
  struct Case {
    const char* what;
    int xe, ye, w, h, s, hmode, vmode;
    std::function<bool(int, int)> in;
  } cases[] = {
      {"style 60 at P=25: even rows from x=500, below the picture too", 500, 0, 1000, 100, 44, 1, 0,
       [](int x, int y) { return EvenBand(y) && y < 105 && x >= 500 && x < 1000; }},
      {"style 60 at P=48: 960 + 44 > 1000 snaps the even rows complete", 960, 0, 1000, 100, 44, 1,
       0, [](int x, int y) { return EvenBand(y) && y < 105 && x >= 0 && x < 1000; }},
      {"style 60 at P=75: second pass, odd rows from the right", 1500, 0, 1000, 100, 44, 1, 0,
       [](int x, int y) {
         return x >= 0 && x < 1000 && y >= 0 && y < 100 && (EvenBand(y) || x >= 500);
       }},
      {"style 62 at P=75: odd rows from the right", 1500, 0, 1000, 100, 44, 4, 0,
       [](int x, int y) {
         return x >= 0 && x < 1000 && y >= 0 && y < 100 && (EvenBand(y) || x >= 500);
       }},
      {"style 63 at P=75: odd rows from the left", 1500, 0, 1000, 100, 44, 5, 0,
       [](int x, int y) {
         return x >= 0 && x < 1000 && y >= 0 && y < 100 && (EvenBand(y) || x < 500);
       }},
      {"style 62 at P=25: even rows from the left", 500, 0, 1000, 100, 44, 4, 0,
       [](int x, int y) { return EvenBand(y) && y < 105 && x >= 0 && x < 500; }},
      {"style 64 at P=50: even rows from the right, odd from the left, no snap", 500, 0, 1000, 100,
       0, 3, 0,
       [](int x, int y) {
         return (EvenBand(y) && y < 105 && x >= 500 && x < 1000) ||
                (OddBand(y) && y < 110 && x >= 0 && x < 500);
       }},
      {"the snap holds back in the second pass", 1001, 0, 1000, 100, 900, 2, 0,
       [](int x, int y) {
         return x >= 0 && x < 1000 && y >= 0 && y < 100 && (EvenBand(y) || x < 1);
       }},
      {"style 86 at P=25: even rows from the right, even columns from the bottom", 500, 300, 1000,
       600, 44, 1, 1,
       [](int x, int y) {
         return (EvenBand(y) && y < 605 && x >= 500 && x < 1000) ||
                (EvenBand(x) && x < 1005 && y >= 300 && y < 600);
       }},
      {"style 98 at P=50: all four sides, single pass", 500, 300, 1000, 600, 0, 3, 3,
       [](int x, int y) {
         return (EvenBand(y) && y < 605 && x >= 500 && x < 1000) ||
                (OddBand(y) && y < 610 && x >= 0 && x < 500) ||
                (EvenBand(x) && x < 1005 && y >= 300 && y < 600) ||
                (OddBand(x) && x < 1010 && y >= 0 && y < 300);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = BuildBarRegion(c.xe, c.ye, c.w, c.h, c.s, c.hmode, c.vmode);
    ASSERT_TRUE(r.has_value());
    ExpectPixels(*r, c.w, c.h, c.in);
  }
}

TEST(BarRegion, ColumnsAreRowsTransposed) {
  // The column part on a W by H picture is the row part on H by W, mirrored
  // at the diagonal, in every mode, pass and snap.
  for (int mode = 1; mode <= 5; ++mode)
    for (int reach : {0, 7, 23, 30, 31, 45, 60}) {
      const auto rows = BuildBarRegion(reach, 0, 30, 17, 4, mode, 0);
      const auto cols = BuildBarRegion(0, reach, 17, 30, 4, 0, mode);
      ASSERT_TRUE(rows && cols);
      for (int a = -12; a < 42; ++a)
        for (int b = -12; b < 42; ++b)
          ASSERT_EQ(rows->Contains(a, b), cols->Contains(b, a)) << mode << " " << reach;
    }
}

TEST(BarRegion, NoRegionOnlyWhenBothModesAreZero) {
  EXPECT_FALSE(BuildBarRegion(500, 300, 1000, 600, 44, 0, 0).has_value());
  // A reach of 0 builds empty bars: a region, but an empty one.
  const auto start = BuildBarRegion(0, 0, 1000, 600, 0, 1, 2);
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(start->IsEmpty());
}

// Replays the shred draws in their documented order and tests every pixel
// against the stripes so made: J, the stripe thickness, the formulas of all
// four modes and the order rows-then-columns, R1, R2, R3, R4.
TEST(ShredRegion, MatchesTheStripesOfItsDrawsInOrder) {
  struct Stripe {
    int a0, a1, c0, c1;
    bool columns;
  };
  for (auto [w, h] : {std::pair{61, 43}, {700, 12}, {12, 700}, {8, 9}})
    for (int hmode : {0, 1, 2, 3, 4})
      for (int vmode : {0, 1, 2, 3, 4}) {
        if (hmode == 0 && vmode == 0) continue;
        const int xe = w * 2 / 5, ye = h * 3 / 5;
        RandomizeWithSeed(7);
        const auto r = BuildShredRegion(xe, ye, w, h, hmode, vmode);

        RandomizeWithSeed(7);
        std::vector<Stripe> stripes;
        auto part = [&](int mode, int len, int depth, int reach, bool columns) {
          if (mode == 0) return;
          const int j = reach < len ? len / 7 : 0;
          for (int c = 0; c < depth; c += 5) {
            const int c1 = c + 5 + depth % 5;
            const int r1 = Random(j), r2 = Random(j);
            const int r3 = mode >= 3 ? Random(j) : 0;
            const int r4 = mode >= 3 ? Random(j) : 0;
            if (mode == 1) stripes.push_back({r1 + len - reach - r2, len, c, c1, columns});
            if (mode == 2) stripes.push_back({0, r1 + reach - r2, c, c1, columns});
            if (mode == 3) {
              stripes.push_back({(r1 + len - reach - r2) / 2, len / 2, c, c1, columns});
              stripes.push_back({len / 2, (r3 + len + reach - r4) / 2, c, c1, columns});
            }
            if (mode == 4) {
              stripes.push_back({len - (r1 + reach - r2) / 2, len, c, c1, columns});
              stripes.push_back({0, (r3 + reach - r4) / 2, c, c1, columns});
            }
          }
        };
        part(hmode, w, h, xe, false);
        part(vmode, h, w, ye, true);

        SCOPED_TRACE(testing::Message() << w << "x" << h << " modes " << hmode << "," << vmode);
        ASSERT_TRUE(r.has_value());
        ExpectPixels(*r, w, h, [&](int x, int y) {
          for (const Stripe& s : stripes) {
            const int a = s.columns ? y : x, c = s.columns ? x : y;
            if (a >= s.a0 && a < s.a1 && c >= s.c0 && c < s.c1) return true;
          }
          return false;
        });
      }
}

TEST(ShredRegion, WorkedExamples) {
  // Style 65 on 700 by 12: J = 100 while the reach is short, stripes at
  // y = 0, 5, 10, each 7 rows high; every edge within J - 1 of 700 - X.
  RandomizeWithSeed(1);
  const auto ragged = BuildShredRegion(300, 0, 700, 12, 1, 0);
  ASSERT_TRUE(ragged.has_value());
  std::vector<int> edges;
  ragged->ForEachBand([&](int32_t top, int32_t bottom, const int32_t* spans, uint32_t count) {
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(spans[1], 700);
    EXPECT_GE(spans[0], 400 - 99);
    EXPECT_LE(spans[0], 400 + 99);
    for (int32_t y = top; y < bottom; ++y) edges.push_back(spans[0]);
  });
  ASSERT_EQ(edges.size(), 17u);  // rows 0..16: the last stripe reaches past the picture
  // Rows 5, 6 (and 10, 11) lie in two stripes and take the farther edge.
  EXPECT_EQ(edges[5], std::min(edges[4], edges[7]));
  EXPECT_EQ(edges[10], std::min(edges[9], edges[12]));

  // Style 65 at P = 100: J = 0, every stripe is the whole width.
  const auto full = BuildShredRegion(700, 0, 700, 12, 1, 0);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, Region(Rect{0, 0, 700, 17}));
  // Out from the middle and from the top at full reach cover everything too.
  EXPECT_EQ(*BuildShredRegion(0, 12, 700, 12, 0, 3), Region(Rect{0, 0, 700, 12}));
  EXPECT_EQ(*BuildShredRegion(700, 0, 700, 12, 2, 0), Region(Rect{0, 0, 700, 17}));
}

TEST(ShredRegion, RandomFramesDifferAndSeededFramesRepeat) {
  RandomizeWithSeed(99);
  const auto a = BuildShredRegion(400, 300, 1000, 600, 3, 4);
  const auto b = BuildShredRegion(400, 300, 1000, 600, 3, 4);
  RandomizeWithSeed(99);
  const auto c = BuildShredRegion(400, 300, 1000, 600, 3, 4);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, *c);
}

TEST(PatternRegions, DegenerateSizesNeverFail) {
  for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {1, 9}, {9, 1}, {0, 7}, {4, 49}, {49, 4}})
    for (int p : {0, 1, 50, 99, 100})
      for (int m = 0; m <= 5; ++m) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " P=" << p << " mode " << m);
        const int x = w * p / 100, y = h * p / 100;
        const auto bars = BuildBarRegion(2 * x, 2 * y, w, h, 1, m, 5 - m);
        if (w > 0 && h > 0) {
          EXPECT_TRUE(bars.has_value());
        }
        // A shred part with no stripe to make adds nothing, not even an
        // empty shape.
        const int hmode = m % 5, vmode = 4 - m % 5;
        EXPECT_EQ(BuildShredRegion(x, y, w, h, hmode, vmode).has_value(),
                  (hmode != 0 && h > 0) || (vmode != 0 && w > 0));
      }
}

}  // namespace
}  // namespace tovrin
