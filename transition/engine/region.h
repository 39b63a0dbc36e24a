// Regions: sets of pixels in picture coordinates, used to clip the drawing of
// one frame.
//
// Representation: y-bands of x-spans. A band covers the rows top..bottom-1 and
// holds sorted, disjoint, non-touching spans [left, right). Bands are sorted,
// never empty, and two touching bands never hold the same spans, so every
// pixel set has exactly one representation and equality is a plain compare.
// Boolean operations are one sweep over both band lists.
//
// "No region" (a builder that added nothing) is distinct from an empty
// region; it is written std::optional<Region> where it can occur, and
// RegionBuilder produces it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transition/engine/geometry.h"

namespace tovrin {

class Region {
 public:
  Region() = default;  // the empty region
  explicit Region(const Rect& r);
  Region(const Region&) = default;
  Region(Region&&) noexcept = default;
  Region& operator=(const Region&) = default;
  Region& operator=(Region&&) noexcept = default;
  ~Region();

  // The union of all the rectangles (empty ones add nothing), in one sweep.
  static Region FromRects(std::span<const Rect> rects);

  // The rectangle (x1, y1)-(x2, y2) with its corners rounded by quarter
  // ellipses cw wide and ch high. Reversed corners are put in order; a corner
  // size larger than the rectangle is reduced to it, so corners that reach
  // both sides give the inscribed ellipse. A pixel belongs when its centre
  // lies inside the shape (the ellipse boundary included); the left and top
  // edges are inside, the right and bottom edges outside, as for rectangles.
  // A corner size of 0 or less in either direction gives the plain rectangle.
  static Region RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cw, int32_t ch);

  // The closed polygon through the points, filled with the non-zero winding
  // rule. Pixel (x, y) belongs when the point (x, y) lies inside; a point on
  // an edge belongs when the inside lies to its right (left edges) or below
  // it (top edges), so a polygon tracing a rectangle gives exactly that
  // rectangle and shapes that share an edge never share a pixel.
  // Fewer than three points, or a degenerate outline, give an empty region.
  static Region Polygon(std::span<const Point> points);
  static Region Triangle(Point a, Point b, Point c);

  bool IsEmpty() const { return bands_.empty(); }
  Rect Bounds() const;
  bool Contains(int32_t x, int32_t y) const;
  // Number of band×span rectangles of the representation.
  size_t RectCount() const { return spans_.size() / 2; }

  Region Union(const Region& other) const;
  Region Intersect(const Region& other) const;
  Region Xor(const Region& other) const;
  Region Subtract(const Region& other) const;
  Region Translated(int32_t dx, int32_t dy) const;

  // Calls f(Rect) for every rectangle of the representation, top to bottom,
  // left to right.
  template <class F>
  void ForEachRect(F&& f) const {
    for (const Band& b : bands_) {
      for (uint32_t i = 0; i < b.count; ++i) {
        f(Rect{spans_[2 * (b.first + i)], b.top, spans_[2 * (b.first + i) + 1], b.bottom});
      }
    }
  }

  // Calls f(y0, y1, spans, count) for every band; spans holds count pairs
  // (left, right).
  template <class F>
  void ForEachBand(F&& f) const {
    for (const Band& b : bands_) f(b.top, b.bottom, spans_.data() + 2 * b.first, b.count);
  }

  friend bool operator==(const Region& a, const Region& b);

 private:
  friend class RegionAssembler;
  friend class RegionRows;
  struct Band {
    int32_t top, bottom;
    uint32_t first, count;  // spans_[2*first .. 2*(first+count))
  };
  enum class Op { kUnion, kIntersect, kXor, kSubtract };
  static Region Combine(const Region& a, const Region& b, Op op);

  std::vector<Band> bands_;
  std::vector<int32_t> spans_;  // left, right pairs
};

// Combines two sorted lists of disjoint spans (na and nb (left, right) pairs)
// into `out` as pairs: op 0 union, 1 intersection, 2 exclusive-or, 3 the
// spans of a outside b. Touching output spans are joined.
void CombineSpans(const int32_t* a, uint32_t na, const int32_t* b, uint32_t nb, int op,
                  std::vector<int32_t>& out);

// Builds a region from its pixel rows, top to bottom, for shapes whose spans
// are known row by row without a sweep. Rows not added are empty.
class RegionRows {
 public:
  RegionRows();
  // The rows top..bottom-1 hold the `count` (left, right) pairs of `spans`:
  // sorted, disjoint and not touching. Each call's rows lie below the last's.
  void Add(int32_t top, int32_t bottom, const int32_t* spans, uint32_t count);
  Region Take() { return std::move(region_); }

 private:
  Region region_;
};

// Builds the union of many shapes, starting with no region: the first shape
// added makes it a region (even an empty one), later shapes are united into
// it. Shapes are collected and merged in one sweep when the result is taken,
// which keeps hundreds of small rectangles per frame cheap.
class RegionBuilder {
 public:
  RegionBuilder();
  ~RegionBuilder();
  RegionBuilder(const RegionBuilder&) = delete;
  RegionBuilder& operator=(const RegionBuilder&) = delete;

  void Add(const Rect& r);
  void Add(const Region& r);
  bool HasRegion() const { return has_; }
  // The union, or no region when nothing was added. Leaves the builder empty.
  std::optional<Region> Take();

 private:
  bool has_ = false;
  std::vector<Rect> rects_;
};

}  // namespace tovrin
