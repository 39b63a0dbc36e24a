#include "transition/engine/region.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "transition/engine/test_random.h"

namespace tovrin {
namespace {

// A slow per-pixel model of a region over a fixed window, the reference the
// band sweeps are checked against.
constexpr int kLo = -8, kHi = 72, kSpan = kHi - kLo;

struct PixelSet {
  std::vector<bool> bits = std::vector<bool>(kSpan * kSpan, false);
  bool Get(int x, int y) const { return bits[(y - kLo) * kSpan + (x - kLo)]; }
  void Set(int x, int y, bool v) { bits[(y - kLo) * kSpan + (x - kLo)] = v; }
  void AddRect(const Rect& r) {
    for (int y = std::max(r.top, kLo); y < std::min(r.bottom, kHi); ++y)
      for (int x = std::max(r.left, kLo); x < std::min(r.right, kHi); ++x) Set(x, y, true);
  }
};

PixelSet Sample(const Region& r) {
  PixelSet p;
  for (int y = kLo; y < kHi; ++y)
    for (int x = kLo; x < kHi; ++x) p.Set(x, y, r.Contains(x, y));
  return p;
}

// Also checks that every rectangle of the representation lies inside the
// window, so Sample sees the whole region.
void ExpectSame(const Region& r, const PixelSet& want) {
  const Rect b = r.Bounds();
  if (!r.IsEmpty()) {
    ASSERT_GE(b.left, kLo);
    ASSERT_LE(b.right, kHi);
    ASSERT_GE(b.top, kLo);
    ASSERT_LE(b.bottom, kHi);
  }
  const PixelSet got = Sample(r);
  for (int y = kLo; y < kHi; ++y)
    for (int x = kLo; x < kHi; ++x)
      ASSERT_EQ(got.Get(x, y), want.Get(x, y)) << "pixel " << x << "," << y;
}

// Rectangles inside the window, so that Sample sees all of each.
std::vector<Rect> RandomRects(std::mt19937& rng, int count) {
  return testing_pictures::RandomRects(rng, count, {kLo, kLo, kHi, kHi});
}

TEST(Region, FromRectsMatchesPerPixelUnion) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    const auto rects = RandomRects(rng, 1 + round % 40);
    PixelSet want;
    for (const Rect& r : rects) want.AddRect(r);
    ExpectSame(Region::FromRects(rects), want);
  }
}

TEST(Region, BooleanOperationsMatchPerPixelReference) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const auto ra = RandomRects(rng, 1 + round % 12), rb = RandomRects(rng, 1 + round % 7);
    const Region a = Region::FromRects(ra), b = Region::FromRects(rb);
    PixelSet pa, pb;
    for (const Rect& r : ra) pa.AddRect(r);
    for (const Rect& r : rb) pb.AddRect(r);
    PixelSet u, i, x, s;
    for (int yy = kLo; yy < kHi; ++yy)
      for (int xx = kLo; xx < kHi; ++xx) {
        const bool inA = pa.Get(xx, yy), inB = pb.Get(xx, yy);
        u.Set(xx, yy, inA || inB);
        i.Set(xx, yy, inA && inB);
        x.Set(xx, yy, inA != inB);
        s.Set(xx, yy, inA && !inB);
      }
    ExpectSame(a.Union(b), u);
    ExpectSame(a.Intersect(b), i);
    ExpectSame(a.Xor(b), x);
    ExpectSame(a.Subtract(b), s);
  }
}

TEST(Region, OneRepresentationPerPixelSet) {
  // The same set built in different ways compares equal, which the styles'
  // tests rely on.
  const Rect parts[] = {{0, 0, 5, 5}, {5, 0, 10, 5}, {0, 5, 10, 10}};
  const Region pieces = Region(parts[0]).Union(Region(parts[1])).Union(Region(parts[2]));
  EXPECT_EQ(pieces, Region(Rect{0, 0, 10, 10}));
  EXPECT_EQ(pieces.RectCount(), 1u);
  EXPECT_EQ(Region::FromRects(parts), pieces);
  EXPECT_EQ(pieces.Xor(pieces), Region());
  EXPECT_TRUE(Region(Rect{3, 3, 3, 9}).IsEmpty());
}

TEST(RegionBuilder, NoRegionIsNotTheEmptyRegion) {
  RegionBuilder none;
  EXPECT_FALSE(none.Take().has_value());

  RegionBuilder empty;
  empty.Add(Rect{4, 4, 2, 9});  // a shape that covers nothing still makes a region
  const auto r = empty.Take();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->IsEmpty());

  RegionBuilder many;
  for (int y = 0; y < 100; y += 5) many.Add(Rect{y, y, 100, y + 5});
  many.Add(Region::Triangle({0, 0}, {10, 0}, {0, 10}));
  const auto m = many.Take();
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->Contains(0, 0));
  EXPECT_TRUE(m->Contains(99, 97));
  EXPECT_FALSE(m->Contains(4, 97));
  EXPECT_FALSE(many.HasRegion());
}

TEST(RegionPolygon, RectangleOutlineGivesThatRectangle) {
  const Point pts[] = {{2, 3}, {12, 3}, {12, 9}, {2, 9}};
  EXPECT_EQ(Region::Polygon(pts), Region(Rect{2, 3, 12, 9}));
  const Point reversed[] = {{2, 3}, {2, 9}, {12, 9}, {12, 3}};
  EXPECT_EQ(Region::Polygon(reversed), Region(Rect{2, 3, 12, 9}));
}

TEST(RegionPolygon, DegenerateTrianglesAreEmptyRegions) {
  EXPECT_TRUE(Region::Triangle({0, 0}, {0, 0}, {0, 10}).IsEmpty());
  EXPECT_TRUE(Region::Triangle({0, 0}, {5, 5}, {10, 10}).IsEmpty());
  EXPECT_TRUE(Region::Triangle({3, 3}, {3, 3}, {3, 3}).IsEmpty());
}

// Any outline, self-crossing and overlapping itself, pixel by pixel: an edge
// from (x0, y0) down to (x1, y1) crosses row y at the first column at or
// right of x0 + (y - y0)(x1 - x0)/(y1 - y0), adding its direction to the
// winding of every pixel from there on; a pixel is in when its winding is
// not 0.
TEST(RegionPolygon, MatchesTheWindingOfEveryPixel) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> c(kLo - 20, kHi + 20), count(3, 12);
  for (int round = 0; round < 300; ++round) {
    std::vector<Point> pts(static_cast<size_t>(count(rng)));
    for (Point& p : pts) p = {c(rng), c(rng)};
    if (round % 4 == 0) pts[1].y = pts[0].y;  // a horizontal edge
    PixelSet want;
    for (int y = kLo; y < kHi; ++y)
      for (int x = kLo; x < kHi; ++x) {
        int winding = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
          Point a = pts[i], b = pts[(i + 1) % pts.size()];
          if (a.y == b.y) continue;
          const int dir = a.y < b.y ? 1 : -1;
          if (a.y > b.y) std::swap(a, b);
          if (y < a.y || y >= b.y) continue;
          const int64_t num = int64_t{a.x} * (b.y - a.y) + int64_t{y - a.y} * (b.x - a.x);
          const int64_t den = b.y - a.y;
          const int64_t column = num / den + (num % den != 0 && num > 0 ? 1 : 0);
          if (column <= x) winding += dir;
        }
        want.Set(x, y, winding != 0);
      }
    const Region r = Region::Polygon(pts);
    const PixelSet got = Sample(r);
    for (int y = kLo; y < kHi; ++y)
      for (int x = kLo; x < kHi; ++x)
        ASSERT_EQ(got.Get(x, y), want.Get(x, y)) << "round " << round << " at " << x << "," << y;
  }
}

// Two triangles that split a convex quadrilateral along a diagonal share no
// pixel and together make exactly the quadrilateral; pixels strictly inside a
// triangle are in it and pixels strictly outside are not.
TEST(RegionPolygon, TrianglesTileWithoutGapsOrOverlap) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> c(kLo + 1, kHi - 1);
  auto cross = [](Point o, Point a, Point b) {
    return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) -
           static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
  };
  int checked = 0;
  while (checked < 200) {
    const Point q[4] = {{c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}};
    // Keep strictly convex quadrilaterals in either orientation.
    int64_t s0 = cross(q[0], q[1], q[2]), s1 = cross(q[1], q[2], q[3]),
            s2 = cross(q[2], q[3], q[0]), s3 = cross(q[3], q[0], q[1]);
    if (!((s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0)))
      continue;
    ++checked;
    const Region t1 = Region::Triangle(q[0], q[1], q[2]);
    const Region t2 = Region::Triangle(q[0], q[2], q[3]);
    EXPECT_TRUE(t1.Intersect(t2).IsEmpty());
    EXPECT_EQ(t1.Union(t2), Region::Polygon(q));
    EXPECT_EQ(t1, Region::Triangle(q[2], q[1], q[0]));  // orientation does not matter
    const int64_t sign = s0 > 0 ? 1 : -1;
    for (int y = kLo; y < kHi; ++y)
      for (int x = kLo; x < kHi; ++x) {
        const Point p{x, y};
        const int64_t e0 = sign * cross(q[0], q[1], p), e1 = sign * cross(q[1], q[2], p),
                      e2 = sign * cross(q[2], q[0], p);
        if (e0 > 0 && e1 > 0 && e2 > 0) {
          ASSERT_TRUE(t1.Contains(x, y)) << x << "," << y;
        }
        if (e0 < 0 || e1 < 0 || e2 < 0) {
          ASSERT_FALSE(t1.Contains(x, y)) << x << "," << y;
        }
      }
  }
}

TEST(RegionPolygon, NonZeroWindingFillsOverlapsOfASelfCrossingOutline) {
  // A pentagram: its centre has winding number 2 and is filled.
  const Point star[] = {{30, 0}, {48, 57}, {0, 21}, {60, 21}, {12, 57}};
  const Region r = Region::Polygon(star);
  EXPECT_TRUE(r.Contains(30, 30));
  EXPECT_TRUE(r.Contains(30, 5));
  EXPECT_FALSE(r.Contains(2, 50));
}

// Reference for rounded rectangles: a pixel belongs when its centre lies in
// the rectangle and, in a corner zone, inside the corner's quarter ellipse.
bool InRoundRect(int x, int y, int x1, int y1, int x2, int y2, int cw, int ch) {
  cw = std::min(cw, x2 - x1);
  ch = std::min(ch, y2 - y1);
  const double px = x + 0.5, py = y + 0.5;
  if (px < x1 || px > x2 || py < y1 || py > y2) return false;
  const double a = cw / 2.0, b = ch / 2.0;
  const double cx = px < x1 + a ? x1 + a : (px > x2 - a ? x2 - a : px);
  const double cy = py < y1 + b ? y1 + b : (py > y2 - b ? y2 - b : py);
  const double dx = (px - cx) / a, dy = (py - cy) / b;
  return dx * dx + dy * dy <= 1.0;
}

TEST(RegionRoundRect, MatchesTheCornerEllipses) {
  struct Case {
    int x1, y1, x2, y2, cw, ch;
  } cases[] = {
      {0, 0, 60, 40, 20, 10}, {0, 0, 60, 40, 60, 40},  {-5, -3, 50, 61, 200, 200},
      {3, 4, 64, 9, 30, 30},  {0, 0, 7, 7, 7, 7},      {10, 10, 11, 12, 5, 5},
      {0, 0, 64, 64, 57, 57}, {-8, 20, 70, 30, 50, 3}, {0, 0, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " "
                                    << c.cw << "x" << c.ch);
    PixelSet want;
    for (int y = kLo; y < kHi; ++y)
      for (int x = kLo; x < kHi; ++x)
        want.Set(x, y, InRoundRect(x, y, c.x1, c.y1, c.x2, c.y2, c.cw, c.ch));
    ExpectSame(Region::RoundRect(c.x1, c.y1, c.x2, c.y2, c.cw, c.ch), want);
  }
}

TEST(RegionRoundRect, CornerSizesAreReducedAndEdgesFollowTheRectangleRule) {
  EXPECT_EQ(Region::RoundRect(0, 0, 10, 20, 500, 900), Region::RoundRect(0, 0, 10, 20, 10, 20));
  EXPECT_EQ(Region::RoundRect(0, 0, 10, 20, 0, 9), Region(Rect{0, 0, 10, 20}));
  EXPECT_EQ(Region::RoundRect(10, 20, 0, 0, 4, 4), Region::RoundRect(0, 0, 10, 20, 4, 4));
  const Region r = Region::RoundRect(0, 0, 100, 50, 20, 20);
  EXPECT_EQ(r.Bounds(), (Rect{0, 0, 100, 50}));  // right and bottom edges outside
  EXPECT_TRUE(r.Contains(50, 0));
  EXPECT_FALSE(r.Contains(0, 0));
  EXPECT_TRUE(r.Contains(0, 25));
}

}  // namespace
}  // namespace tovrin
