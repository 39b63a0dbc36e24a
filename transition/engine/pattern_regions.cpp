// The row part and the column part of both patterns are one geometry seen
// along two axes: "along" runs the length of a stripe (x for rows, y for
// columns), "across" steps from stripe to stripe. "From the far end" is from
// the right for rows and from the bottom for columns. Each part is written
// once in those terms and instantiated for both axes.
#include "transition/engine/pattern_regions.h"

#include "base/random.h"

namespace tovrin {
namespace {

// Maps (along, across) intervals onto picture rectangles.
struct Axis {
  bool columns;   // false: rows (along = x), true: columns (along = y)
  int32_t len;    // picture size along the stripes
  int32_t depth;  // picture size across them

  Rect Make(int32_t a0, int32_t a1, int32_t c0, int32_t c1) const {
    return columns ? Rect{c0, a0, c1, a1} : Rect{a0, c0, a1, c1};
  }
};

void AddBars(RegionBuilder& out, const Axis& ax, int32_t reach, int32_t snap, int mode) {
  const int32_t L = ax.len;
  const bool farFirst = mode == 1 || mode == 5;  // even bands from the far end
  const bool nearFirst = mode == 2 || mode == 4;
  if (reach > L) {
    // Second pass: even bands complete, odd bands growing.
    const bool oddFromFar = mode == 1 || mode == 4;
    const bool oddFromNear = mode == 2 || mode == 5;
    for (int32_t c = 5; c < ax.depth + 5; c += 10) {
      out.Add(ax.Make(0, L, c - 5, c));
      if (oddFromFar) out.Add(ax.Make(2 * L - reach, L, c, c + 5));
      if (oddFromNear) out.Add(ax.Make(0, reach - L, c, c + 5));
    }
    return;
  }
  // Bars that would reach the far edge within the next frame or so are
  // completed now, so the first pass never ends on a sliver.
  if (reach + snap > L) reach = L;
  for (int32_t c = 0; c < ax.depth + 5; c += 10) {
    if (farFirst || mode == 3) out.Add(ax.Make(L - reach, L, c, c + 5));
    if (nearFirst) out.Add(ax.Make(0, reach, c, c + 5));
    if (mode == 3) out.Add(ax.Make(0, reach, c + 5, c + 10));
  }
}

void AddShreds(RegionBuilder& out, const Axis& ax, int32_t reach, int mode) {
  const int32_t L = ax.len;
  // Once the reach is complete the edge is straight.
  const int32_t jitter = reach < L ? L / 7 : 0;
  const int32_t thickness = 5 + ax.depth % 5;
  for (int32_t c = 0; c < ax.depth; c += 5) {
    const int32_t c1 = c + thickness;
    // The draws are separate statements: their order is part of the pattern.
    const int32_t r1 = Random(jitter);
    const int32_t r2 = Random(jitter);
    switch (mode) {
      case 1:
        out.Add(ax.Make(r1 + (L - reach) - r2, L, c, c1));
        break;
      case 2:
        out.Add(ax.Make(0, r1 + reach - r2, c, c1));
        break;
      case 3: {
        const int32_t r3 = Random(jitter);
        const int32_t r4 = Random(jitter);
        out.Add(ax.Make((r1 + (L - reach) - r2) / 2, L / 2, c, c1));
        out.Add(ax.Make(L / 2, (r3 + (L + reach) - r4) / 2, c, c1));
        break;
      }
      default: {
        const int32_t r3 = Random(jitter);
        const int32_t r4 = Random(jitter);
        out.Add(ax.Make(L - (r1 + reach - r2) / 2, L, c, c1));
        out.Add(ax.Make(0, (r3 + reach - r4) / 2, c, c1));
        break;
      }
    }
  }
}

}  // namespace

std::optional<Region> BuildBarRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s,
                                     int hmode, int vmode) {
  RegionBuilder out;
  if (hmode != 0) AddBars(out, Axis{false, w, h}, xe, s, hmode);
  if (vmode != 0) AddBars(out, Axis{true, h, w}, ye, s, vmode);
  return out.Take();
}

std::optional<Region> BuildShredRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int hmode,
                                       int vmode) {
  RegionBuilder out;
  if (hmode != 0) AddShreds(out, Axis{false, w, h}, xe, hmode);
  if (vmode != 0) AddShreds(out, Axis{true, h, w}, ye, vmode);
  return out.Take();
}

}  // namespace tovrin
