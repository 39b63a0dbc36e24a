// The row part and the column part of both patterns are one geometry seen
// along two axes: "along" runs the length of a stripe (x for rows, y for
// columns), "across" steps from stripe to stripe. "From the far end" is from
// the right for rows and from the bottom for columns. Each part is written
// once in those terms and instantiated for both axes.
//
// The styles draw the stripes straight through their rectangles
// (CopyThroughRects); the regions are built for callers that need the
// pixel set itself. Cost of a region: one RegionBuilder sweep sorts, at
// every y where some stripe starts or ends, all the stripes that cross that
// y. Column stripes with ragged ends (and rows crossed with columns) make
// hundreds of such ys crossed by hundreds of stripes, a quadratic sort.
// StripeUnion keeps each builder to a few neighbouring stripes and unites
// the groups pairwise, each union linear in its result.
#include "transition/engine/pattern_regions.h"

#include <utility>
#include <vector>

#include "base/random.h"

namespace tovrin {
namespace {

// The union of the stripes added, or no region when none was added. The
// groups are merged like a binary counter: a group joins its neighbour of
// the same size, so the merge tree stays balanced.
class StripeUnion {
 public:
  void Add(const Rect& r) {
    group_.Add(r);
    if (++inGroup_ == kGroup) Flush();
  }

  std::optional<Region> Take() {
    Flush();
    if (stack_.empty()) return std::nullopt;
    Region r = std::move(stack_.back().region);
    stack_.pop_back();
    while (!stack_.empty()) {
      r = stack_.back().region.Union(r);
      stack_.pop_back();
    }
    return r;
  }

 private:
  static constexpr int kGroup = 16;
  struct Level {
    Region region;
    int size;  // groups merged into it
  };

  void Flush() {
    std::optional<Region> g = group_.Take();
    inGroup_ = 0;
    if (!g) return;
    stack_.push_back({std::move(*g), 1});
    while (stack_.size() >= 2 && stack_[stack_.size() - 2].size == stack_.back().size) {
      Level top = std::move(stack_.back());
      stack_.pop_back();
      stack_.back().region = stack_.back().region.Union(top.region);
      stack_.back().size += top.size;
    }
  }

  RegionBuilder group_;
  int inGroup_ = 0;
  std::vector<Level> stack_;
};

// Maps (along, across) intervals onto picture rectangles.
struct Axis {
  bool columns;   // false: rows (along = x), true: columns (along = y)
  int32_t len;    // picture size along the stripes
  int32_t depth;  // picture size across them

  Rect Make(int32_t a0, int32_t a1, int32_t c0, int32_t c1) const {
    return columns ? Rect{c0, a0, c1, a1} : Rect{a0, c0, a1, c1};
  }
};

void AddBars(std::vector<Rect>& out, const Axis& ax, int32_t reach, int32_t snap, int mode) {
  const int32_t L = ax.len;
  const bool farFirst = mode == 1 || mode == 5;  // even bands from the far end
  const bool nearFirst = mode == 2 || mode == 4;
  if (reach > L) {
    // Second pass: even bands complete, odd bands growing.
    const bool oddFromFar = mode == 1 || mode == 4;
    const bool oddFromNear = mode == 2 || mode == 5;
    for (int32_t c = 5; c < ax.depth + 5; c += 10) {
      out.push_back(ax.Make(0, L, c - 5, c));
      if (oddFromFar) out.push_back(ax.Make(2 * L - reach, L, c, c + 5));
      if (oddFromNear) out.push_back(ax.Make(0, reach - L, c, c + 5));
    }
    return;
  }
  // Bars that would reach the far edge within the next frame or so are
  // completed now, so the first pass never ends on a sliver.
  if (reach + snap > L) reach = L;
  for (int32_t c = 0; c < ax.depth + 5; c += 10) {
    if (farFirst || mode == 3) out.push_back(ax.Make(L - reach, L, c, c + 5));
    if (nearFirst) out.push_back(ax.Make(0, reach, c, c + 5));
    if (mode == 3) out.push_back(ax.Make(0, reach, c + 5, c + 10));
  }
}

void AddShreds(std::vector<Rect>& out, const Axis& ax, int32_t reach, int mode) {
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
        out.push_back(ax.Make(r1 + (L - reach) - r2, L, c, c1));
        break;
      case 2:
        out.push_back(ax.Make(0, r1 + reach - r2, c, c1));
        break;
      case 3: {
        const int32_t r3 = Random(jitter);
        const int32_t r4 = Random(jitter);
        out.push_back(ax.Make((r1 + (L - reach) - r2) / 2, L / 2, c, c1));
        out.push_back(ax.Make(L / 2, (r3 + (L + reach) - r4) / 2, c, c1));
        break;
      }
      default: {
        const int32_t r3 = Random(jitter);
        const int32_t r4 = Random(jitter);
        out.push_back(ax.Make(L - (r1 + reach - r2) / 2, L, c, c1));
        out.push_back(ax.Make(0, (r3 + reach - r4) / 2, c, c1));
        break;
      }
    }
  }
}

// The stripes of one pattern, row part and column part apart.
struct Stripes {
  std::vector<Rect> rows, columns;

  std::optional<std::vector<Rect>> All() && {
    if (rows.empty() && columns.empty()) return std::nullopt;
    rows.insert(rows.end(), columns.begin(), columns.end());
    return std::move(rows);
  }

  // Rows and columns are united once, at the end: merged group by group, a
  // region spanning every row would be rebuilt at each level of the tree.
  std::optional<Region> Unite() const {
    std::optional<Region> r = UniteStripes(rows), c = UniteStripes(columns);
    if (!r) return c;
    if (!c) return r;
    return r->Union(*c);
  }

 private:
  static std::optional<Region> UniteStripes(const std::vector<Rect>& v) {
    StripeUnion u;
    for (const Rect& r : v) u.Add(r);
    return u.Take();
  }
};

Stripes Bars(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s, int hmode, int vmode) {
  Stripes out;
  if (hmode != 0) AddBars(out.rows, Axis{false, w, h}, xe, s, hmode);
  if (vmode != 0) AddBars(out.columns, Axis{true, h, w}, ye, s, vmode);
  return out;
}

Stripes Shreds(int32_t xe, int32_t ye, int32_t w, int32_t h, int hmode, int vmode) {
  // The row draws all come before the column draws.
  Stripes out;
  if (hmode != 0) AddShreds(out.rows, Axis{false, w, h}, xe, hmode);
  if (vmode != 0) AddShreds(out.columns, Axis{true, h, w}, ye, vmode);
  return out;
}

}  // namespace

std::optional<Region> BuildBarRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s,
                                     int hmode, int vmode) {
  return Bars(xe, ye, w, h, s, hmode, vmode).Unite();
}

std::optional<Region> BuildShredRegion(int32_t xe, int32_t ye, int32_t w, int32_t h, int hmode,
                                       int vmode) {
  return Shreds(xe, ye, w, h, hmode, vmode).Unite();
}

std::optional<std::vector<Rect>> BarStripes(int32_t xe, int32_t ye, int32_t w, int32_t h, int32_t s,
                                            int hmode, int vmode) {
  return Bars(xe, ye, w, h, s, hmode, vmode).All();
}

std::optional<std::vector<Rect>> ShredStripes(int32_t xe, int32_t ye, int32_t w, int32_t h,
                                              int hmode, int vmode) {
  return Shreds(xe, ye, w, h, hmode, vmode).All();
}

}  // namespace tovrin
