#include "transition/engine/effects/effect_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "transition/engine/column_gather.h"
#include "transition/engine/raster.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVRIN_EFFECTS_X86 1
#else
#define TOVRIN_EFFECTS_X86 0
#endif

namespace tovrin::effects {
namespace {

// Copies n bytes (n >= 3) between two different rows. Short runs, the common
// case for narrow strips, are two overlapping fixed-size moves instead of a
// library call.
inline void CopyRun(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 32) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    std::memcpy(d, s, 3);
  }
}

// Moves `u` of the frame onto `t` of the same frame without saving the
// source first. Target row ty shows source row sy(ty), a non-decreasing
// function; when every sy(ty) <= ty the rows are written bottom to top, when
// every sy(ty) >= ty top to bottom, so each source row is read before any
// write reaches it. Within a row the source part is moved with memmove
// (same width) or gathered (scaled): within the row itself when rows map
// onto themselves and every source column lies on one side of its target,
// as in the squeezes, else from a saved copy of the source row. Any other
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
  std::optional<ColumnGather> gather;
  bool inPlace = false;
  std::vector<uint8_t> line;
  if (!sameWidth) {
    std::vector<int32_t> src(static_cast<size_t>(n));  // byte offsets in the source row
    for (int32_t j = 0; j < n; ++j) {
      src[static_cast<size_t>(j)] =
          3 * static_cast<int32_t>(u.left + (vis.left + j - t.left) * uw / tw);
    }
    if (readsAbove && readsBelow) {
      gather = ColumnGather::InPlace(src, 3 * vis.left, 3 * frame.Width());
      inPlace = gather.has_value();
    }
    if (!inPlace) {
      for (int32_t& o : src) o -= 3 * u.left;
      gather = ColumnGather::FromLine(src);
      line.resize(3 * static_cast<size_t>(uw) + ColumnGather::kSlack);
    }
  }
  const size_t bytes = 3 * static_cast<size_t>(n);
  auto copyRow = [&](int32_t k) {
    uint8_t* row = frame.Row(vis.top + k);
    uint8_t* d = row + 3 * static_cast<size_t>(vis.left);
    const uint8_t* s = frame.Row(srcRow[static_cast<size_t>(k)]);
    if (sameWidth) {
      std::memmove(d, s + 3 * static_cast<size_t>(u.left + (vis.left - t.left)), bytes);
    } else if (inPlace) {
      gather->Run(row, row);
    } else {
      // The row is saved first, so the gather may read pixels it overwrites.
      std::memcpy(line.data(), s + 3 * static_cast<size_t>(u.left), 3 * static_cast<size_t>(uw));
      gather->Run(d, line.data());
    }
  };
  // Top to bottom where either order is safe: rising addresses suit the
  // hardware prefetcher best.
  if (readsBelow) {
    for (int32_t k = 0; k < rows; ++k) copyRow(k);
  } else {
    for (int32_t k = rows - 1; k >= 0; --k) copyRow(k);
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
  if (!clip) {
    frame.Draw(0, 0, picture);
    return;
  }
  // Row by row, every span of a row before the next row: a row of narrow
  // vertical strips then touches each cache line of the frame once, where
  // copying one strip down the whole picture after the other reloads them
  // for every strip.
  const Rect limit = frame.Bounds().Intersect(picture.Bounds());
  if (limit.IsEmpty()) return;
  std::vector<std::pair<size_t, size_t>> runs;  // byte offset, byte count
  clip->ForEachBand([&](int32_t y0, int32_t y1, const int32_t* spans, uint32_t count) {
    y0 = std::max(y0, limit.top);
    y1 = std::min(y1, limit.bottom);
    if (y0 >= y1) return;
    runs.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t l = std::max(spans[2 * i], limit.left);
      const int32_t r = std::min(spans[2 * i + 1], limit.right);
      if (l < r) runs.emplace_back(3 * static_cast<size_t>(l), 3 * static_cast<size_t>(r - l));
    }
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = frame.Row(y);
      const uint8_t* s = picture.Row(y);
      for (const auto& [off, bytes] : runs) CopyRun(d + off, s + off, bytes);
    }
  });
}

Region TakeRegion(RegionBuilder& g) {
  std::optional<Region> r = g.Take();
  return r ? std::move(*r) : Region{};
}

}  // namespace tovrin::effects
