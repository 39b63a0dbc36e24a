#include "transition/engine/effects/effect_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "transition/engine/raster.h"

namespace tovrin::effects {
namespace {

// Moves `u` of the frame onto `t` of the same frame without saving the
// source first. Target row ty shows source row sy(ty), a non-decreasing
// function; when every sy(ty) <= ty the rows are written bottom to top, when
// every sy(ty) >= ty top to bottom, so each source row is read before any
// write reaches it. Within a row the source part is moved with memmove
// (same width) or gathered from a copy of the row (scaled). Any other
// mapping, or a source reaching outside the frame, goes through StretchCopy,
// which saves the source part first.
void CopyWithinFrame(Bitmap& frame, const Rect& u, const Rect& t) {
  if (t.IsEmpty() || u.IsEmpty() || frame.IsEmpty() || u == t) return;
  const Rect bounds = frame.Bounds();
  const Rect vis = t.Intersect(bounds);
  if (vis.IsEmpty()) return;
  if (u.Intersect(bounds) != u) {
    StretchCopy(frame, t, frame, u);
    return;
  }
  const int64_t tw = t.Width(), th = t.Height(), uw = u.Width(), uh = u.Height();
  const int32_t rows = vis.Height(), n = vis.Width();
  std::vector<int32_t> srcRow(static_cast<size_t>(rows));
  bool readsAbove = true, readsBelow = true;  // every sy <= ty, every sy >= ty
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t ty = vis.top + k;
    const int32_t sy = static_cast<int32_t>(u.top + (ty - t.top) * uh / th);
    srcRow[static_cast<size_t>(k)] = sy;
    readsAbove = readsAbove && sy <= ty;
    readsBelow = readsBelow && sy >= ty;
  }
  if (!readsAbove && !readsBelow) {
    StretchCopy(frame, t, frame, u);
    return;
  }

  const bool sameWidth = tw == uw;
  std::vector<int32_t> xoff;
  std::vector<uint8_t> line;
  if (!sameWidth) {
    xoff.resize(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      xoff[static_cast<size_t>(j)] = 3 * static_cast<int32_t>((vis.left + j - t.left) * uw / tw);
    }
    line.resize(3 * static_cast<size_t>(uw) + 4);  // slack for the 4-byte loads
  }
  const size_t bytes = 3 * static_cast<size_t>(n);
  auto copyRow = [&](int32_t k) {
    uint8_t* d = frame.Row(vis.top + k) + 3 * static_cast<size_t>(vis.left);
    const uint8_t* s = frame.Row(srcRow[static_cast<size_t>(k)]);
    if (sameWidth) {
      std::memmove(d, s + 3 * static_cast<size_t>(u.left + (vis.left - t.left)), bytes);
      return;
    }
    std::memcpy(line.data(), s + 3 * static_cast<size_t>(u.left), 3 * static_cast<size_t>(uw));
    // Whole 32-bit moves; each store's fourth byte is overwritten by the next
    // pixel and the last pixel is stored with three bytes.
    for (int32_t j = 0; j + 1 < n; ++j) std::memcpy(d + 3 * j, line.data() + xoff[j], 4);
    std::memcpy(d + 3 * (n - 1), line.data() + xoff[n - 1], 3);
  };
  if (readsAbove) {
    for (int32_t k = rows - 1; k >= 0; --k) copyRow(k);
  } else {
    for (int32_t k = 0; k < rows; ++k) copyRow(k);
  }
}

bool Holds(const Rect& r, StripeTest test, int32_t w, int32_t h) {
  switch (test) {
    case StripeTest::kLeftBelowWidth:
      return r.left < w;
    case StripeTest::kTopBelowHeight:
      return r.top < h;
    case StripeTest::kRightNotNegative:
      return r.right >= 0;
    case StripeTest::kBottomNotNegative:
      return r.bottom >= 0;
  }
  return false;
}

// Whether moving by (dx, dy) brings the tested edge closer to its bound.
bool Approaches(StripeTest test, int32_t dx, int32_t dy) {
  switch (test) {
    case StripeTest::kLeftBelowWidth:
      return dx > 0;
    case StripeTest::kTopBelowHeight:
      return dy > 0;
    case StripeTest::kRightNotNegative:
      return dx < 0;
    case StripeTest::kBottomNotNegative:
      return dy < 0;
  }
  return false;
}

}  // namespace

FrameGeometry EffectGeometry(const Rect& r, int32_t step, int32_t progress) {
  return FrameGeometry::Compute(r.right - r.left, r.bottom - r.top, progress, step);
}

int32_t RoundHalfEven(double v) {
  const double n = std::nearbyint(v);
  if (n >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (n <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(n);
}

void CopyFrameRect(Bitmap& frame, const Bitmap& source, const Rect& u, const Rect& t) {
  if (&source == &frame) {
    CopyWithinFrame(frame, u, t);
  } else {
    StretchCopy(frame, t, source, u);
  }
}

void StripeRegion(RegionBuilder& g, Rect first, int32_t dx, int32_t dy, StripeTest test, int32_t w,
                  int32_t h) {
  if (!Holds(first, test, w, h)) return;
  g.Add(first);
  if (!Approaches(test, dx, dy)) return;
  for (Rect r = first.Offset(dx, dy); Holds(r, test, w, h); r = r.Offset(dx, dy)) g.Add(r);
}

std::vector<Point> SectorPoints(Point centre, int32_t radius, double start, double finish,
                                int32_t count) {
  std::vector<Point> points{centre};
  if (count <= 0) return points;
  points.reserve(static_cast<size_t>(count) + 1);
  const double delta = (finish - start) / count;
  const double r = radius;
  for (int32_t i = 1; i <= count; ++i) {
    const double theta = start + (i - 1) * delta;
    points.push_back({RoundHalfEven(r * std::cos(theta)) + centre.x,
                      RoundHalfEven(r * std::sin(theta)) + centre.y});
  }
  return points;
}

Region BuildSectorRegion(Point centre, int32_t radius, double start, double finish, int32_t count) {
  return Region::Polygon(SectorPoints(centre, radius, start, finish, count));
}

void RotatePoints(std::span<Point> points, Point centre, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (Point& p : points) {
    const double dx = static_cast<double>(p.x) - centre.x;
    const double dy = static_cast<double>(p.y) - centre.y;
    p = {RoundHalfEven(dx * c - dy * s) + centre.x, RoundHalfEven(dx * s + dy * c) + centre.y};
  }
}

void DrawClipped(Bitmap& frame, const Bitmap& picture, const std::optional<Region>& clip) {
  if (clip) {
    CopyThroughRegion(frame, picture, *clip);
  } else {
    frame.Draw(0, 0, picture);
  }
}

Region TakeRegion(RegionBuilder& g) {
  std::optional<Region> r = g.Take();
  return r ? std::move(*r) : Region{};
}

}  // namespace tovrin::effects
