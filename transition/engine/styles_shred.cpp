// Styles 100..117 and 123..127: the new picture shows through a region.
//
//   100..109  shreds along both axes at once (the stripe builder of the bar
//             and shred styles, rows and columns each with their own jitter)
//   110..113  a right triangle from a corner whose legs grow to 2W and 2H
//   114, 115  two triangles sweeping from opposite corners
//   116       four wedges growing clockwise along the edges
//   117       a 10×10 grid of small right triangles
//   123..126  strips with random specks ahead of their edge
//   127       random squares on a grid
//
// The shred, speckle and random-square regions are unions of thousands of
// rectangles per frame. A frame draws the new picture straight through the
// rectangles (StyleFrame::cover); the region itself is built in one sweep
// for callers that ask for it. Either way the builders first join what is
// known to touch: the overlapping strips make one rectangle, and so does
// each run of neighbouring strips' specks at the same distance ahead, or of
// neighbouring chosen squares in a grid column. The triangles of 114..117
// are united in one polygon sweep (TriangleUnion); the grid of 117 is
// written row by row.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/random.h"
#include "transition/engine/pattern_regions.h"
#include "transition/engine/shred_styles.h"
#include "transition/engine/style_steps.h"

namespace tovrin {
namespace {

// Rectangles along one axis of the speckle strips: `a` runs across the
// strips (the direction of travel), `c` along their thickness.
struct StripAxis {
  bool vertical;
  Rect Make(int32_t a0, int32_t a1, int32_t c0, int32_t c1) const {
    return vertical ? Rect{c0, a0, c1, a1} : Rect{a0, c0, a1, c1};
  }
};

// The horizontal or the vertical strips of BuildSpeckleRegion. `len` is the
// size in the direction of travel (W for horizontal strips), `depth` the
// size across (H), `reach` the strips' advance (X).
void AddSpeckles(std::vector<Rect>& out, StripAxis axis, int32_t reach, int32_t len, int32_t depth,
                 int mode) {
  const int32_t e = reach < len ? len / 10 : 0;
  const int32_t f = std::max(e / 20, 2);
  const int32_t k0 = e / f;
  const int32_t t = ((3 * e) / f) / 4;
  const int32_t pitch = f / 2;
  const int32_t strips = depth > 0 ? (depth - 1) / pitch + 1 : 0;
  if (strips == 0) return;

  // All draws first, strip by strip and k from k0 down to 1.
  std::vector<uint8_t> chosen(static_cast<size_t>(strips) * static_cast<size_t>(k0));
  for (int32_t i = 0; i < strips; ++i) {
    uint8_t* const row = chosen.data() + static_cast<size_t>(i) * k0;
    for (int32_t k = k0; k >= 1; --k) {
      const int32_t limit = k <= t ? 1 : 0;
      row[k - 1] = Random(k) <= limit;
    }
  }

  // Strips f thick on a pitch of f div 2 overlap, so neighbours join: all
  // strips make one rectangle, and so does each run of neighbouring strips
  // that took the speck k squares ahead.
  const int32_t edge = mode == 1 ? len - reach : reach;  // the strips' leading edge
  auto across = [&](int32_t first, int32_t last) {
    return std::pair{first * pitch, last * pitch + f};
  };
  const auto [c0, c1] = across(0, strips - 1);
  out.push_back(mode == 1 ? axis.Make(len - reach, len, c0, c1) : axis.Make(0, reach, c0, c1));
  for (int32_t k = 1; k <= k0; ++k) {
    const int32_t a0 = mode == 1 ? edge - k * f : edge + (k - 1) * f;
    for (int32_t i = 0; i < strips;) {
      if (!chosen[static_cast<size_t>(i) * k0 + (k - 1)]) {
        ++i;
        continue;
      }
      const int32_t first = i;
      while (i < strips && chosen[static_cast<size_t>(i) * k0 + (k - 1)]) ++i;
      const auto [r0, r1] = across(first, i - 1);
      out.push_back(axis.Make(a0, a0 + f, r0, r1));
    }
  }
}

std::optional<Region> UnionOf(const std::optional<std::vector<Rect>>& rects) {
  if (!rects) return std::nullopt;
  return Region::FromRects(*rects);
}

// Sets the frame's clip to the union of the rectangles: drawn straight
// through them when the frame allows it, else as a region.
void SetClip(StyleFrame& f, std::optional<std::vector<Rect>> rects) {
  if (!rects) return;
  if (f.coverAllowed) {
    f.cover = RectClip{std::move(*rects), std::nullopt};
  } else {
    f.clip = Region::FromRects(*rects);
  }
}

using Tri = std::array<Point, 3>;

// The union of triangles, built as one polygon: each triangle's outline
// turned the same way round, the outlines joined by bridges walked there and
// back. Each pixel row of a triangle is its span between the crossings of
// its edges (the pixel rule does not depend on the turning direction), the
// windings of overlapping triangles add up instead of cancelling, and the
// two walks of a bridge cross every row at the same column in opposite
// directions, so the pixels are exactly those of the triangles' regions
// united, for one sweep instead of one per triangle and one per union.
Region TriangleUnion(std::span<const Tri> tris) {
  std::vector<Point> path, anchors;
  path.reserve(5 * tris.size());
  anchors.reserve(tris.size());
  for (Tri t : tris) {
    const int64_t turn =
        int64_t{t[1].x - t[0].x} * (t[2].y - t[0].y) - int64_t{t[1].y - t[0].y} * (t[2].x - t[0].x);
    if (turn == 0) continue;  // no area, no pixels
    if (turn < 0) std::swap(t[1], t[2]);
    path.insert(path.end(), {t[0], t[1], t[2], t[0]});
    anchors.push_back(t[0]);
  }
  // Back along the bridges to the first triangle.
  for (size_t i = anchors.size(); i-- > 1;) path.push_back(anchors[i - 1]);
  return Region::Polygon(path);
}

// Style 117: the right angle of each triangle sits at the top-left corner
// of its grid cell; at X = W its legs span two cells.
//
// The rows are written straight from the triangles' edges, with the pixels
// the polygon sweep gives them: in row k of a triangle, the long side
// crosses at x5 - k·x5/y5 from the corner, so the row holds the columns up to
// x5 - floor(k·x5/y5). Where triangles of two grid rows overlap, the lower
// one, in an earlier row of its own, is the wider; and as the widths of one
// grid row are equal, each row's spans are already in order.
Region TriangularShred(const FrameGeometry& g) {
  const int32_t x5 = g.x / 5;
  const int32_t y5 = MulDiv(x5, g.h, g.w);
  std::array<int32_t, 10> cx, ry;
  for (int32_t i = 0; i <= 9; ++i) {
    cx[i] = (i * g.w) / 10;
    ry[i] = (i * g.h) / 10;
  }
  if (x5 <= 0 || y5 <= 0) {
    std::array<Tri, 100> tris;
    for (int32_t r = 0; r <= 9; ++r)
      for (int32_t c = 0; c <= 9; ++c)
        tris[10 * r + c] = {Point{cx[c], ry[r]}, Point{cx[c] + x5, ry[r]},
                            Point{cx[c], ry[r] + y5}};
    return TriangleUnion(tris);
  }
  RegionRows rows;
  std::array<int32_t, 20> spans;
  int32_t r = 0;
  for (int32_t y = 0; y < ry[9] + y5; ++y) {
    while (r < 9 && ry[r + 1] <= y) ++r;
    const int64_t k = y - ry[r];
    if (k >= y5) continue;
    const int32_t width = x5 - static_cast<int32_t>(k * x5 / y5);
    uint32_t n = 0;
    for (int32_t c = 0; c <= 9; ++c) {
      if (n > 0 && cx[c] <= spans[2 * n - 1]) {
        spans[2 * n - 1] = cx[c] + width;
      } else {
        spans[2 * n] = cx[c];
        spans[2 * n + 1] = cx[c] + width;
        ++n;
      }
    }
    rows.Add(y, y + 1, spans.data(), n);
  }
  return rows.Take();
}

}  // namespace

Region BuildTriangleRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return Region::Triangle({x1, y1}, {x2, y2}, {x3, y3});
}

std::optional<std::vector<Rect>> SpeckleRects(int32_t x, int32_t y, int32_t w, int32_t h, int hmode,
                                              int vmode) {
  std::vector<Rect> out;
  if (hmode != 0) AddSpeckles(out, StripAxis{false}, x, w, h, hmode);
  if (vmode != 0) AddSpeckles(out, StripAxis{true}, y, h, w, vmode);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<Rect>> RandomSquareRects(int32_t w, int32_t h, int32_t progress) {
  const int32_t d = std::max(std::min(w, h) / 50 + progress / 10, 1);
  std::vector<Rect> out;
  for (int32_t x = 0; x < w; x += d) {
    // Squares of neighbouring chosen points of a grid column overlap: each
    // run of them makes one rectangle.
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < h; y += d) {
      if (Random(100) < progress) {
        if (first < 0) first = y;
        last = y;
      } else if (first >= 0) {
        out.push_back(Rect{x - d, first - d, x + d, last + d});
        first = -1;
      }
    }
    if (first >= 0) out.push_back(Rect{x - d, first - d, x + d, last + d});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Region> BuildSpeckleRegion(int32_t x, int32_t y, int32_t w, int32_t h, int hmode,
                                         int vmode) {
  return UnionOf(SpeckleRects(x, y, w, h, hmode, vmode));
}

std::optional<Region> BuildRandomSquaresRegion(int32_t w, int32_t h, int32_t progress) {
  return UnionOf(RandomSquareRects(w, h, progress));
}

void ShredStyleStep(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  std::optional<Region>& clip = f.clip;
  switch (f.style) {
    // Shreds: {hmode, vmode} of the row and the column part.
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
    case 106:
    case 107:
    case 108:
    case 109: {
      static constexpr std::array<std::array<int, 2>, 10> kModes = {
          {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 4}}};
      const auto& m = kModes[f.style - 100];
      if (f.coverAllowed) {
        SetClip(f, ShredStripes(X, Y, W, H, m[0], m[1]));
      } else {
        clip = BuildShredRegion(X, Y, W, H, m[0], m[1]);
      }
      break;
    }

    // Reveals from a corner, and the sweeps from two opposite corners.
    case 110:
      clip = BuildTriangleRegion(0, 0, 2 * X, 0, 0, 2 * Y);
      break;
    case 111:
      clip = BuildTriangleRegion(W, 0, W - 2 * X, 0, W, 2 * Y);
      break;
    case 112:
      clip = BuildTriangleRegion(0, H, 2 * X, H, 0, H - 2 * Y);
      break;
    case 113:
      clip = BuildTriangleRegion(W, H, W - 2 * X, H, W, H - 2 * Y);
      break;
    case 114: {
      const Tri tris[] = {{Point{W, H}, Point{W, 0}, Point{W - X, 0}},
                          {Point{0, H}, Point{0, 0}, Point{X, H}}};
      clip = TriangleUnion(tris);
      break;
    }
    case 115: {
      const Tri tris[] = {{Point{W, H}, Point{0, H}, Point{0, H - Y}},
                          {Point{W, 0}, Point{0, 0}, Point{W, Y}}};
      clip = TriangleUnion(tris);
      break;
    }
    case 116: {
      const Point c{W / 2, H / 2};
      const Tri tris[] = {{c, Point{0, H}, Point{0, H - Y}},
                          {Point{0, 0}, Point{X, 0}, c},
                          {Point{W - X, H}, c, Point{W, H}},
                          {c, Point{W, 0}, Point{W, Y}}};
      clip = TriangleUnion(tris);
      break;
    }
    case 117:
      clip = TriangularShred(f.g);
      break;

    // Speckles from the right, left, bottom and top: {hmode, vmode}.
    case 123:
    case 124:
    case 125:
    case 126: {
      static constexpr std::array<std::array<int, 2>, 4> kModes = {
          {{1, 0}, {2, 0}, {0, 1}, {0, 2}}};
      const auto& m = kModes[f.style - 123];
      SetClip(f, SpeckleRects(X, Y, W, H, m[0], m[1]));
      break;
    }
    case 127:
      SetClip(f, RandomSquareRects(W, H, f.g.p));
      break;
    default:
      break;
  }
}

}  // namespace tovrin
