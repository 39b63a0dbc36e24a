#include "transition/engine/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovrin {

// Appends bands in increasing y and keeps the representation canonical:
// empty bands are dropped and a band that touches the previous one with the
// same spans extends it.
class RegionAssembler {
 public:
  explicit RegionAssembler(Region& out) : out_(out) {}

  // spans: sorted, disjoint, non-touching pairs.
  void AddBand(int32_t top, int32_t bottom, const int32_t* spans, uint32_t count) {
    if (count == 0 || bottom <= top) return;
    auto& bands = out_.bands_;
    auto& all = out_.spans_;
    if (!bands.empty()) {
      Region::Band& last = bands.back();
      if (last.bottom == top && last.count == count &&
          std::memcmp(all.data() + 2 * last.first, spans, sizeof(int32_t) * 2 * count) == 0) {
        last.bottom = bottom;
        return;
      }
    }
    const uint32_t first = static_cast<uint32_t>(all.size() / 2);
    all.insert(all.end(), spans, spans + 2 * count);
    bands.push_back({top, bottom, first, count});
  }

 private:
  Region& out_;
};

namespace {

bool Apply(int op, bool a, bool b) {
  switch (op) {
    case 0:
      return a || b;
    case 1:
      return a && b;
    case 2:
      return a != b;
    default:
      return a && !b;
  }
}

}  // namespace

void CombineSpans(const int32_t* a, uint32_t na, const int32_t* b, uint32_t nb, int op,
                  std::vector<int32_t>& out) {
  out.clear();
  // Each list alternates enter/leave at its boundaries; walk both boundary
  // sequences in order.
  uint32_t ia = 0, ib = 0;  // index into boundaries: 0..2n
  bool inA = false, inB = false, inOut = false;
  const uint32_t ea = 2 * na, eb = 2 * nb;
  while (ia < ea || ib < eb) {
    int32_t x;
    if (ib >= eb || (ia < ea && a[ia] <= b[ib])) {
      x = a[ia];
    } else {
      x = b[ib];
    }
    while (ia < ea && a[ia] == x) {
      inA = !inA;
      ++ia;
    }
    while (ib < eb && b[ib] == x) {
      inB = !inB;
      ++ib;
    }
    const bool now = Apply(op, inA, inB);
    if (now != inOut) {
      if (now && !out.empty() && out.back() == x) {
        out.pop_back();  // touching the previous span: extend it
      } else {
        out.push_back(x);
      }
      inOut = now;
    }
  }
}

namespace {

// Every frame builds and drops regions of much the same size. Large buffers
// are kept per thread from one frame to the next: handing them back to the
// system and faulting fresh pages in again each frame cost more than building
// the region. A few buffers per element type are kept, the largest ones.
template <class T>
class BufferPool {
 public:
  static std::vector<T> Take(size_t want) {
    if (Alive()) {
      auto& slots = Instance().slots_;
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].capacity() >= want) {
          std::vector<T> v = std::move(slots[i]);
          slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
          v.clear();
          return v;
        }
      }
    }
    std::vector<T> v;
    v.reserve(want);
    return v;
  }

  static void Give(std::vector<T>&& v) {
    if (v.capacity() * sizeof(T) < kKeepBytes || !Alive()) return;
    auto& slots = Instance().slots_;
    if (slots.size() < kSlots) {
      slots.push_back(std::move(v));
      return;
    }
    auto smallest = std::min_element(slots.begin(), slots.end(), [](const auto& a, const auto& b) {
      return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < v.capacity()) *smallest = std::move(v);
  }

 private:
  static constexpr size_t kKeepBytes = 64 * 1024;
  static constexpr size_t kSlots = 6;

  // A region destroyed after this thread's pool (a static one, say) must not
  // touch it: the flag is trivially destructible and outlives the pool.
  static bool& Alive() {
    thread_local bool alive = true;
    return alive;
  }
  static BufferPool& Instance() {
    thread_local BufferPool pool;
    return pool;
  }
  ~BufferPool() { Alive() = false; }

  std::vector<std::vector<T>> slots_;
};

// Scratch space of FromRects, reused from call to call on each thread.
struct SweepScratch {
  std::vector<const Rect*> order, active;
  std::vector<int32_t> ys, spans;
};

SweepScratch& Scratch() {
  thread_local SweepScratch s;
  return s;
}

}  // namespace

Region::~Region() {
  BufferPool<int32_t>::Give(std::move(spans_));
}

Region::Region(const Rect& r) {
  if (r.IsEmpty()) return;
  spans_ = {r.left, r.right};
  bands_.push_back({r.top, r.bottom, 0, 1});
}

Rect Region::Bounds() const {
  if (bands_.empty()) return {};
  int32_t l = spans_[0], r = spans_[1];
  for (const Band& b : bands_) {
    l = std::min(l, spans_[2 * b.first]);
    r = std::max(r, spans_[2 * (b.first + b.count) - 1]);
  }
  return {l, bands_.front().top, r, bands_.back().bottom};
}

bool Region::Contains(int32_t x, int32_t y) const {
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                             [](int32_t v, const Band& b) { return v < b.bottom; });
  if (it == bands_.end() || y < it->top) return false;
  const int32_t* s = spans_.data() + 2 * it->first;
  for (uint32_t i = 0; i < it->count; ++i) {
    if (x >= s[2 * i] && x < s[2 * i + 1]) return true;
  }
  return false;
}

bool operator==(const Region& a, const Region& b) {
  if (a.bands_.size() != b.bands_.size() || a.spans_ != b.spans_) return false;
  for (size_t i = 0; i < a.bands_.size(); ++i) {
    const auto& x = a.bands_[i];
    const auto& y = b.bands_[i];
    if (x.top != y.top || x.bottom != y.bottom || x.first != y.first || x.count != y.count)
      return false;
  }
  return true;
}

Region Region::Combine(const Region& a, const Region& b, Op op) {
  const int o = static_cast<int>(op);
  // Trivial cases first: most frames unite a shape into an empty start.
  if (a.IsEmpty() || b.IsEmpty()) {
    switch (op) {
      case Op::kIntersect:
        return {};
      case Op::kSubtract:
        return a;
      default:
        return a.IsEmpty() ? b : a;
    }
  }
  Region out;
  out.bands_.reserve(a.bands_.size() + b.bands_.size());
  out.spans_ = BufferPool<int32_t>::Take(a.spans_.size() + b.spans_.size());
  RegionAssembler asm_(out);
  std::vector<int32_t> spans;
  size_t ia = 0, ib = 0;
  const size_t na = a.bands_.size(), nb = b.bands_.size();
  int32_t y = std::min(a.bands_[0].top, b.bands_[0].top);
  while (ia < na || ib < nb) {
    if (ia < na && a.bands_[ia].bottom <= y) {
      ++ia;
      continue;
    }
    if (ib < nb && b.bands_[ib].bottom <= y) {
      ++ib;
      continue;
    }
    const bool aActive = ia < na && a.bands_[ia].top <= y;
    const bool bActive = ib < nb && b.bands_[ib].top <= y;
    if (!aActive && !bActive) {
      int32_t next = INT32_MAX;
      if (ia < na) next = std::min(next, a.bands_[ia].top);
      if (ib < nb) next = std::min(next, b.bands_[ib].top);
      y = next;
      continue;
    }
    int32_t end = INT32_MAX;
    if (ia < na) end = std::min(end, aActive ? a.bands_[ia].bottom : a.bands_[ia].top);
    if (ib < nb) end = std::min(end, bActive ? b.bands_[ib].bottom : b.bands_[ib].top);
    const int32_t* sa = aActive ? a.spans_.data() + 2 * a.bands_[ia].first : nullptr;
    const uint32_t ca = aActive ? a.bands_[ia].count : 0;
    const int32_t* sb = bActive ? b.spans_.data() + 2 * b.bands_[ib].first : nullptr;
    const uint32_t cb = bActive ? b.bands_[ib].count : 0;
    CombineSpans(sa, ca, sb, cb, o, spans);
    asm_.AddBand(y, end, spans.data(), static_cast<uint32_t>(spans.size() / 2));
    y = end;
  }
  return out;
}

Region Region::Union(const Region& o) const {
  return Combine(*this, o, Op::kUnion);
}
Region Region::Intersect(const Region& o) const {
  return Combine(*this, o, Op::kIntersect);
}
Region Region::Xor(const Region& o) const {
  return Combine(*this, o, Op::kXor);
}
Region Region::Subtract(const Region& o) const {
  return Combine(*this, o, Op::kSubtract);
}

Region Region::Translated(int32_t dx, int32_t dy) const {
  Region r = *this;
  for (auto& b : r.bands_) {
    b.top += dy;
    b.bottom += dy;
  }
  for (auto& x : r.spans_) x += dx;
  return r;
}

Region Region::FromRects(std::span<const Rect> rects) {
  SweepScratch& scratch = Scratch();
  std::vector<const Rect*>& order = scratch.order;
  std::vector<int32_t>& ys = scratch.ys;
  order.clear();
  ys.clear();
  for (const Rect& r : rects) {
    if (r.IsEmpty()) continue;
    order.push_back(&r);
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  Region out;
  if (order.empty()) return out;
  if (order.size() == 1) return Region(*order[0]);
  std::sort(order.begin(), order.end(),
            [](const Rect* a, const Rect* b) { return a->top < b->top; });
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  out.spans_ = BufferPool<int32_t>::Take(2 * order.size());
  RegionAssembler asm_(out);
  // The active rectangles stay sorted by left edge, so each band's spans
  // come out of one linear merge; re-sorting at every band made tall ragged
  // stripes (hundreds of bands of hundreds of rectangles) quadratic.
  std::vector<const Rect*>& active = scratch.active;
  std::vector<int32_t>& spans = scratch.spans;
  active.clear();
  auto byLeft = [](const Rect* a, const Rect* b) { return a->left < b->left; };
  size_t next = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int32_t y0 = ys[i], y1 = ys[i + 1];
    std::erase_if(active, [y0](const Rect* r) { return r->bottom <= y0; });
    for (; next < order.size() && order[next]->top <= y0; ++next) {
      active.insert(std::upper_bound(active.begin(), active.end(), order[next], byLeft),
                    order[next]);
    }
    if (active.empty()) continue;
    spans.clear();
    for (const Rect* r : active) {
      if (!spans.empty() && r->left <= spans.back()) {
        spans.back() = std::max(spans.back(), r->right);
      } else {
        spans.push_back(r->left);
        spans.push_back(r->right);
      }
    }
    asm_.AddBand(y0, y1, spans.data(), static_cast<uint32_t>(spans.size() / 2));
  }
  return out;
}

Region Region::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cw, int32_t ch) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int64_t w = int64_t{x2} - x1, h = int64_t{y2} - y1;
  if (w <= 0 || h <= 0) return {};
  if (cw <= 0 || ch <= 0) return Region(Rect{x1, y1, x2, y2});
  const int64_t a2 = std::min<int64_t>(cw, w);  // ellipse width (2a)
  const int64_t b2 = std::min<int64_t>(ch, h);  // ellipse height (2b)

  // Work in doubled coordinates so that pixel centres (x + 1/2) are integers:
  // a centre u = 2x + 1 lies in the corner ellipse of width A = a2, height
  // B = b2 centred (in doubled units) at cx when
  //   (u - cx)^2 * B^2 + (v - cy)^2 * A^2 <= A^2 * B^2.
  // Each row's inset is found with a floating estimate and corrected exactly.
  Region out;
  RegionAssembler asm_(out);
  const double A = static_cast<double>(a2), B = static_cast<double>(b2);
  const __int128 AA = static_cast<__int128>(a2) * a2, BB = static_cast<__int128>(b2) * b2;
  for (int64_t row = 0; row < h; ++row) {
    // Distance (doubled) of the pixel centre from the top or bottom edge,
    // whichever is closer; only rows within the corner height are inset.
    const int64_t fromEdge = std::min(2 * row + 1, 2 * (h - 1 - row) + 1);
    int64_t inset = 0;
    if (fromEdge < b2) {
      const int64_t dv = b2 - fromEdge;  // doubled distance from the ellipse centre row
      // The smallest inset k (pixels from the side) whose centre u = 2k + 1
      // lies in the ellipse, (a2 - u)^2 * BB + dv^2 * AA <= AA * BB, or past
      // the ellipse centre (u >= a2), where the straight edge begins.
      const __int128 rest = AA * BB - static_cast<__int128>(dv) * dv * AA;
      auto inside = [&](int64_t k) {
        const int64_t du = a2 - (2 * k + 1);
        return du <= 0 || static_cast<__int128>(du) * du * BB <= rest;
      };
      const double reach = std::sqrt(std::max(0.0, static_cast<double>(rest)) / (B * B));
      int64_t k =
          std::max<int64_t>(0, static_cast<int64_t>(std::floor((A - reach - 1.0) / 2.0)) - 1);
      while (!inside(k)) ++k;  // inside() holds at the latest once u >= a2
      while (k > 0 && inside(k - 1)) --k;
      inset = k;
    }
    if (2 * inset >= w) continue;
    const int32_t span[2] = {static_cast<int32_t>(x1 + inset), static_cast<int32_t>(x2 - inset)};
    asm_.AddBand(static_cast<int32_t>(y1 + row), static_cast<int32_t>(y1 + row + 1), span, 1);
  }
  return out;
}

Region Region::Polygon(std::span<const Point> pts) {
  Region out;
  const size_t n = pts.size();
  if (n < 3) return out;
  // An edge crosses row y at x0 + (y - y0)(x1 - x0)/(y1 - y0); the first
  // pixel column at or right of it is the ceiling of that fraction. The
  // numerator is carried from row to row as q·den + r (0 <= r < den), so a
  // row costs two additions per edge instead of a division.
  struct Edge {
    int64_t y0, y1;  // y0 < y1
    int64_t den, q, r, dq, dr;
    int dir;
    int64_t Column() const { return q + (r != 0); }
    void Step() {
      q += dq;
      r += dr;
      if (r >= den) {
        r -= den;
        ++q;
      }
    }
  };
  auto floorDiv = [](int64_t a, int64_t b) {  // b > 0
    const int64_t d = a / b;
    return d * b > a ? d - 1 : d;
  };
  std::vector<Edge> edges;
  edges.reserve(n);
  int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    Point p = pts[i], q = pts[(i + 1) % n];
    if (p.y == q.y) continue;
    int dir = 1;
    if (p.y > q.y) {
      std::swap(p, q);
      dir = -1;
    }
    const int64_t den = int64_t{q.y} - p.y, dx = int64_t{q.x} - p.x;
    const int64_t dq = floorDiv(dx, den);
    edges.push_back({p.y, q.y, den, p.x, 0, dq, dx - dq * den, dir});
    ymin = std::min<int64_t>(ymin, p.y);
    ymax = std::max<int64_t>(ymax, q.y);
  }
  if (edges.empty()) return out;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

  out.spans_ = BufferPool<int32_t>::Take(0);
  RegionAssembler asm_(out);
  std::vector<int32_t> spans;
  // The active edges, kept in order of their column: from one row to the
  // next the order hardly changes, so an insertion sort restores it.
  std::vector<Edge*> active;
  size_t next = 0;
  for (int64_t y = ymin; y < ymax; ++y) {
    std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
    for (; next < edges.size() && edges[next].y0 <= y; ++next) active.push_back(&edges[next]);
    for (size_t i = 1; i < active.size(); ++i) {
      Edge* e = active[i];
      const int64_t c = e->Column();
      size_t j = i;
      for (; j > 0 && active[j - 1]->Column() > c; --j) active[j] = active[j - 1];
      active[j] = e;
    }
    spans.clear();
    int winding = 0;
    for (size_t i = 0; i < active.size();) {
      const int64_t x = active[i]->Column();
      const bool wasIn = winding != 0;
      while (i < active.size() && active[i]->Column() == x) winding += active[i++]->dir;
      const bool isIn = winding != 0;
      if (isIn == wasIn) continue;
      const int32_t xc = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
      if (isIn) {
        if (!spans.empty() && spans.back() == xc) {
          spans.pop_back();
        } else {
          spans.push_back(xc);
        }
      } else {
        if (xc > spans.back()) {
          spans.push_back(xc);
        } else {
          spans.pop_back();  // an empty span
        }
      }
    }
    asm_.AddBand(static_cast<int32_t>(y), static_cast<int32_t>(y + 1), spans.data(),
                 static_cast<uint32_t>(spans.size() / 2));
    for (Edge* e : active) e->Step();
  }
  return out;
}

RegionRows::RegionRows() {
  region_.spans_ = BufferPool<int32_t>::Take(0);
}

void RegionRows::Add(int32_t top, int32_t bottom, const int32_t* spans, uint32_t count) {
  RegionAssembler(region_).AddBand(top, bottom, spans, count);
}

Region Region::Triangle(Point a, Point b, Point c) {
  const Point pts[3] = {a, b, c};
  return Polygon(pts);
}

RegionBuilder::RegionBuilder() : rects_(BufferPool<Rect>::Take(0)) {}

RegionBuilder::~RegionBuilder() {
  BufferPool<Rect>::Give(std::move(rects_));
}

void RegionBuilder::Add(const Rect& r) {
  has_ = true;
  if (!r.IsEmpty()) rects_.push_back(r);
}

void RegionBuilder::Add(const Region& r) {
  has_ = true;
  r.ForEachRect([this](const Rect& rc) { rects_.push_back(rc); });
}

std::optional<Region> RegionBuilder::Take() {
  if (!has_) return std::nullopt;
  Region r = Region::FromRects(rects_);
  rects_.clear();
  has_ = false;
  return r;
}

}  // namespace tovrin
