#include "transition/engine/raster.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "transition/engine/column_gather.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVRIN_HAVE_SSSE3 1
#else
#define TOVRIN_HAVE_SSSE3 0
#endif

namespace tovrin {
namespace {

// Cuts u to the source bounds and t in proportion along one axis.
// Returns false when nothing remains.
bool CutAxis(int32_t& t0, int32_t& t1, int32_t& u0, int32_t& u1, int32_t limit, bool mirror) {
  const int32_t tw = t1 - t0, uw = u1 - u0;
  const int32_t c0 = std::max(u0, 0), c1 = std::min(u1, limit);
  if (c1 <= c0) return false;
  if (c0 == u0 && c1 == u1) return true;
  // Offsets of the kept source part, measured from the end the target starts at.
  const int32_t a = mirror ? u1 - c1 : c0 - u0;
  const int32_t b = mirror ? u1 - c0 : c1 - u0;
  const int32_t n0 = t0 + MulDiv(a, tw, uw), n1 = t0 + MulDiv(b, tw, uw);
  t0 = n0;
  t1 = n1;
  u0 = c0;
  u1 = c1;
  return t1 > t0;
}

// One stretch copy from another bitmap, made ready to be drawn row by row:
// the axes cut to the source, the visible target, and the column map.
class StretchRows {
 public:
  StretchRows(Bitmap& dst, Rect t, const Bitmap& src, Rect u, bool mirrorH, bool mirrorV)
      : dst_(dst), src_(src), mirrorV_(mirrorV) {
    if (t.IsEmpty() || u.IsEmpty() || dst.IsEmpty() || src.IsEmpty()) return;
    if (!CutAxis(t.left, t.right, u.left, u.right, src.Width(), mirrorH)) return;
    if (!CutAxis(t.top, t.bottom, u.top, u.bottom, src.Height(), mirrorV)) return;
    vis_ = t.Intersect(dst.Bounds());
    if (vis_.IsEmpty()) return;
    t_ = t;
    u_ = u;
    const int64_t tw = t.Width(), uw = u.Width();
    const int32_t n = vis_.Width();
    bytes_ = 3 * static_cast<size_t>(n);
    if (!mirrorH && tw == uw) {
      identityFrom_ = 3 * static_cast<size_t>(u.left + (vis_.left - t.left));
      return;
    }
    std::vector<int32_t> xoff(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      const int64_t tx = vis_.left + j;
      const int64_t i = mirrorH ? (t.right - 1 - tx) : (tx - t.left);
      xoff[static_cast<size_t>(j)] = 3 * static_cast<int32_t>(u.left + i * uw / tw);
    }
    gather_ = ColumnGather::FromLine(xoff);
  }

  // The part of the target inside `dst`: every pixel of it is drawn.
  const Rect& Visible() const { return vis_; }

  // The source row of target row ty.
  int32_t SourceRow(int32_t ty) const {
    const int64_t i = mirrorV_ ? (t_.bottom - 1 - ty) : (ty - t_.top);
    return static_cast<int32_t>(u_.top + i * u_.Height() / t_.Height());
  }

  // Draws target row ty (inside Visible()).
  void Row(int32_t ty) const {
    uint8_t* d = Target(ty);
    const uint8_t* s = src_.Row(SourceRow(ty));
    if (gather_) {
      gather_->Run(d, s);
    } else {
      std::memcpy(d, s + identityFrom_, bytes_);
    }
  }

  uint8_t* Target(int32_t ty) const { return dst_.Row(ty) + 3 * static_cast<size_t>(vis_.left); }
  size_t RowBytes() const { return bytes_; }

 private:
  Bitmap& dst_;
  const Bitmap& src_;
  bool mirrorV_;
  Rect t_, u_, vis_;
  size_t bytes_ = 0, identityFrom_ = 0;
  std::optional<ColumnGather> gather_;
};

Rect StretchImpl(Bitmap& dst, Rect t, const Bitmap& srcIn, Rect u, bool mirrorH, bool mirrorV) {
  // A copy onto itself reads a snapshot of the source part.
  Bitmap saved;
  const Bitmap* src = &srcIn;
  if (&srcIn == &dst) {
    if (!CutAxis(t.left, t.right, u.left, u.right, srcIn.Width(), mirrorH)) return {};
    if (!CutAxis(t.top, t.bottom, u.top, u.bottom, srcIn.Height(), mirrorV)) return {};
    if (t.Intersect(dst.Bounds()).IsEmpty()) return {};
    saved = Bitmap(u.Width(), u.Height());
    for (int32_t y = 0; y < u.Height(); ++y)
      std::memcpy(saved.Row(y), srcIn.Row(u.top + y) + 3 * u.left,
                  3 * static_cast<size_t>(u.Width()));
    src = &saved;
    u = u.Offset(-u.left, -u.top);
  }
  const StretchRows rows(dst, t, *src, u, mirrorH, mirrorV);
  const Rect& vis = rows.Visible();
  int32_t prevSy = -1;
  const uint8_t* prevRow = nullptr;
  for (int32_t ty = vis.top; ty < vis.bottom; ++ty) {
    const int32_t sy = rows.SourceRow(ty);
    uint8_t* d = rows.Target(ty);
    if (sy == prevSy) {
      std::memcpy(d, prevRow, rows.RowBytes());  // a magnified row repeats the last one
      continue;
    }
    rows.Row(ty);
    prevSy = sy;
    prevRow = d;
  }
  return vis;
}

}  // namespace

Rect StretchCopy(Bitmap& dst, const Rect& t, const Bitmap& src, const Rect& u) {
  return StretchImpl(dst, t, src, u, false, false);
}

void StretchCopyMirrored(Bitmap& dst, const Rect& t, const Bitmap& src, const Rect& u, bool mirrorH,
                         bool mirrorV) {
  StretchImpl(dst, t, src, u, mirrorH, mirrorV);
}

Rect MirrorCopyRect(Bitmap& canvas, const Rect& t, const Bitmap& bitmap, const Rect& u,
                    bool mirrorH, bool mirrorV) {
  const Rect cut = u.Intersect(bitmap.Bounds());
  if (cut.IsEmpty()) return {};
  // The platform's target runs from t.right + 1 back to t.left - 1; it is
  // drawn over the columns t.left .. t.right - 1 (rows likewise).
  return StretchImpl(canvas, t, bitmap, cut, mirrorH, mirrorV);
}

Rect StretchPiece::Draw(Bitmap& dst, const Bitmap& src) const {
  return mirrored ? MirrorCopyRect(dst, t, src, u, mirrorH, mirrorV) : StretchCopy(dst, t, src, u);
}

void DrawStretchPieces(Bitmap& dst, const Bitmap& src, std::span<const StretchPiece> pieces,
                       const Bitmap& under, const Rect& area) {
  std::vector<StretchRows> rows;
  rows.reserve(pieces.size());
  for (const StretchPiece& p : pieces) {
    // A mirrored piece's source is cut to the bitmap first, as MirrorCopyRect does.
    rows.emplace_back(dst, p.t, src, p.mirrored ? p.u.Intersect(src.Bounds()) : p.u, p.mirrorH,
                      p.mirrorV);
    if (rows.back().Visible().IsEmpty()) rows.pop_back();
  }
  const Rect limit = area.Intersect(dst.Bounds()).Intersect(under.Bounds());
  // The rows split into bands at every piece's top and bottom; within a band
  // the same pieces cross every row and `under` shows in the same gaps.
  std::vector<int32_t> cuts{limit.top, limit.bottom};
  for (const StretchRows& r : rows) cuts.insert(cuts.end(), {r.Visible().top, r.Visible().bottom});
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<const StretchRows*> crossing;
  std::vector<std::pair<int32_t, int32_t>> covered, gaps;
  for (size_t b = 0; b + 1 < cuts.size(); ++b) {
    const int32_t y0 = cuts[b], y1 = cuts[b + 1];
    crossing.clear();
    covered.clear();
    for (const StretchRows& r : rows) {
      if (r.Visible().top > y0 || r.Visible().bottom < y1) continue;
      crossing.push_back(&r);
      covered.emplace_back(r.Visible().left, r.Visible().right);
    }
    gaps.clear();
    if (!limit.IsEmpty() && y0 >= limit.top && y1 <= limit.bottom) {
      std::sort(covered.begin(), covered.end());
      int32_t x = limit.left;
      for (const auto& [l, r] : covered) {
        if (l > x) gaps.emplace_back(x, std::min(l, limit.right));
        x = std::max(x, r);
        if (x >= limit.right) break;
      }
      if (x < limit.right) gaps.emplace_back(x, limit.right);
    }
    for (int32_t y = y0; y < y1; ++y) {
      for (const StretchRows* r : crossing) r->Row(y);
      uint8_t* d = dst.Row(y);
      const uint8_t* s = under.Row(y);
      for (const auto& [l, r] : gaps)
        std::memcpy(d + 3 * static_cast<size_t>(l), s + 3 * static_cast<size_t>(l),
                    3 * static_cast<size_t>(r - l));
    }
  }
}

namespace {

// dst = over where mask is 0xFF, under where it is 0; under may be dst.
void BlendRowPlain(uint8_t* dst, const uint8_t* under, const uint8_t* over, const uint8_t* mask,
                   size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t u, o, m;
    std::memcpy(&u, under + i, 8);
    std::memcpy(&o, over + i, 8);
    std::memcpy(&m, mask + i, 8);
    u = (o & m) | (u & ~m);
    std::memcpy(dst + i, &u, 8);
  }
  for (; i < bytes; ++i) dst[i] = mask[i] ? over[i] : under[i];
}

#if TOVRIN_HAVE_SSSE3
__attribute__((target("avx2"))) void BlendRowAvx2(uint8_t* dst, const uint8_t* under,
                                                  const uint8_t* over, const uint8_t* mask,
                                                  size_t bytes) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over + i));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(u, o, m));
  }
  BlendRowPlain(dst + i, under + i, over + i, mask + i, bytes - i);
}
#endif

using BlendRowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, size_t);

BlendRowFn PickBlendRow() {
#if TOVRIN_HAVE_SSSE3
  if (__builtin_cpu_supports("avx2")) return BlendRowAvx2;
#endif
  return BlendRowPlain;
}

// The coverage of one pixel row by the rectangles that cross it, in chunks
// of 64 pixels, one bit a pixel. A rectangle counts in `full_` for every
// chunk it covers whole and per pixel only in the chunks its two ends cut,
// so a wide rectangle costs no more to add than a narrow one.
class RowCover {
 public:
  static constexpr int32_t kChunk = 64;

  static int32_t Chunks(int32_t width) { return (width + kChunk - 1) / kChunk; }

  void Reset(int32_t width) {
    width_ = width;
    full_.assign(static_cast<size_t>(Chunks(width)), 0);
    bits_.assign(static_cast<size_t>(Chunks(width)), 0);
    count_.assign(static_cast<size_t>(width), 0);
  }

  // Adds (d = 1) or takes away (d = -1) the columns l..r-1 of one rectangle.
  // REQUIRES: 0 <= l < r <= width; a rectangle is taken away only after it
  // was added.
  void Change(int32_t l, int32_t r, int32_t d) {
    for (int32_t c = l / kChunk; c * kChunk < r; ++c) {
      const int32_t c0 = c * kChunk, c1 = std::min(c0 + kChunk, width_);
      const int32_t s = std::max(l, c0), e = std::min(r, c1);
      if (s == c0 && e == c1) {
        full_[static_cast<size_t>(c)] += d;
        continue;
      }
      int32_t* const n = count_.data() + s;
      const int32_t len = e - s;
      if (d > 0) {
        for (int32_t i = 0; i < len; ++i) ++n[i];
        bits_[static_cast<size_t>(c)] |= (~uint64_t{0} >> (kChunk - len)) << (s - c0);
      } else {
        uint64_t cleared = 0;
        for (int32_t i = 0; i < len; ++i) cleared |= uint64_t{--n[i] == 0} << i;
        bits_[static_cast<size_t>(c)] &= ~(cleared << (s - c0));
      }
    }
  }

  // Bit i: pixel 64c + i is covered.
  uint64_t Bits(int32_t c) const {
    return full_[static_cast<size_t>(c)] > 0 ? All(c) : bits_[static_cast<size_t>(c)];
  }
  // Every pixel of chunk c.
  uint64_t All(int32_t c) const {
    const int32_t n = std::min(kChunk, width_ - c * kChunk);
    return n == kChunk ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  }

 private:
  int32_t width_ = 0;
  std::vector<int32_t> full_;   // rectangles covering the whole chunk
  std::vector<uint64_t> bits_;  // pixels with count_ > 0
  std::vector<int32_t> count_;  // cut rectangles covering the pixel
};

// Whether `under` can be drawn in the same pass as `src` through a clip on
// `dst`: it covers `dst` and `src` covers it too. Otherwise it is drawn
// first, and the clip after it (false).
bool UnderInOnePass(Bitmap& dst, const Bitmap& src, const Bitmap* under) {
  if (!under) return false;
  if (under->Width() == dst.Width() && under->Height() == dst.Height() &&
      src.Width() >= dst.Width() && src.Height() >= dst.Height())
    return true;
  dst.Draw(0, 0, *under);
  return false;
}

// The byte mask of eight pixels (three bytes each, 0xFF where the bit is
// set) for every byte of bits.
struct MaskTable {
  uint8_t bytes[256][24];
  constexpr MaskTable() : bytes() {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 24; ++i) bytes[v][i] = (v >> (i / 3)) & 1 ? 0xFF : 0;
  }
};
constexpr MaskTable kMaskTable;

// What CopyThroughRects keeps from one frame to the next on each thread:
// screen-sized frames make the same buffers every time.
struct RectSweepScratch {
  struct Event {
    int32_t l, r;
    int8_t d;
    uint8_t layer;
  };
  enum Kind : uint8_t { kOver, kUnder, kBlend };
  struct Run {
    size_t off, bytes;
    Kind kind;
  };
  std::vector<uint32_t> at, next;
  std::vector<Event> events;
  RowCover cover[2];
  std::vector<uint8_t> mask;    // three bytes a pixel, 0xFF where drawn
  std::vector<uint64_t> shown;  // the bits `mask` holds for each chunk
  std::vector<uint64_t> bits;   // of the current band, per chunk
  std::vector<uint8_t> kind;
  std::vector<Run> runs;
};

}  // namespace

void CopyThroughRects(Bitmap& dst, const Bitmap& src, const RectClip& clip, const Bitmap* under) {
  if (!UnderInOnePass(dst, src, under)) under = nullptr;
  const Rect limit = dst.Bounds().Intersect(src.Bounds());
  if (limit.IsEmpty()) return;
  static const BlendRowFn blendRow = PickBlendRow();
  thread_local RectSweepScratch scratch;
  using Event = RectSweepScratch::Event;
  using Run = RectSweepScratch::Run;
  const int32_t w = limit.right, h = limit.bottom;  // limit starts at (0, 0)
  const bool two = clip.within.has_value();

  // The rows where rectangles start and end, sorted by counting: the events
  // of row y are events[at[y]] .. events[at[y + 1] - 1].
  auto forEachRect = [&](auto&& f) {
    for (const Rect& r : clip.rects) {
      const Rect c = r.Intersect(limit);
      if (!c.IsEmpty()) f(c, uint8_t{0});
    }
    if (!two) return;
    for (const Rect& r : *clip.within) {
      const Rect c = r.Intersect(limit);
      if (!c.IsEmpty()) f(c, uint8_t{1});
    }
  };
  std::vector<uint32_t>& at = scratch.at;
  at.assign(static_cast<size_t>(h) + 2, 0);
  forEachRect([&](const Rect& c, uint8_t) {
    ++at[static_cast<size_t>(c.top) + 1];
    ++at[static_cast<size_t>(c.bottom) + 1];
  });
  for (size_t i = 1; i < at.size(); ++i) at[i] += at[i - 1];
  std::vector<Event>& events = scratch.events;
  events.resize(at.back());
  scratch.next.assign(at.begin(), at.end() - 1);
  forEachRect([&](const Rect& c, uint8_t layer) {
    events[scratch.next[static_cast<size_t>(c.top)]++] = {c.left, c.right, 1, layer};
    events[scratch.next[static_cast<size_t>(c.bottom)]++] = {c.left, c.right, -1, layer};
  });

  RowCover* cover = scratch.cover;
  cover[0].Reset(w);
  cover[1].Reset(two ? w : 0);
  int32_t active[2] = {0, 0};
  const int32_t chunks = RowCover::Chunks(w);
  scratch.mask.assign(3 * static_cast<size_t>(w) + 24, 0);
  scratch.shown.assign(static_cast<size_t>(chunks), 0);
  uint8_t* const mask = scratch.mask.data();
  std::vector<Run>& runs = scratch.runs;
  auto add = [&runs](size_t off, size_t bytes, RectSweepScratch::Kind kind) {
    if (bytes == 0) return;
    if (!runs.empty() && runs.back().kind == kind && runs.back().off + runs.back().bytes == off) {
      runs.back().bytes += bytes;
    } else {
      runs.push_back({off, bytes, kind});
    }
  };
  const size_t rowBytes = 3 * static_cast<size_t>(w);

  for (int32_t y = 0; y < h;) {
    for (uint32_t i = at[static_cast<size_t>(y)]; i < at[static_cast<size_t>(y) + 1]; ++i) {
      const Event& e = events[i];
      cover[e.layer].Change(e.l, e.r, e.d);
      active[e.layer] += e.d;
    }
    int32_t y1 = y + 1;
    while (y1 < h && at[static_cast<size_t>(y1)] == at[static_cast<size_t>(y1) + 1]) ++y1;
    // The band's runs: chunks covered whole or not at all are copied from
    // one picture, the others blended through the mask, and so is every
    // chunk between two blended ones: three pictures streamed without gaps
    // go much faster than short copies and blends in turn.
    runs.clear();
    std::vector<uint64_t>& bits = scratch.bits;
    std::vector<uint8_t>& kind = scratch.kind;
    bits.resize(static_cast<size_t>(chunks));
    kind.resize(static_cast<size_t>(chunks));
    const bool any = active[0] > 0 && (!two || active[1] > 0);
    for (int32_t c = 0; c < chunks && any; ++c) {
      uint64_t b = cover[0].Bits(c);
      if (two) b &= cover[1].Bits(c);
      bits[c] = b;
      kind[c] = b == 0                 ? RectSweepScratch::kUnder
                : b == cover[0].All(c) ? RectSweepScratch::kOver
                                       : RectSweepScratch::kBlend;
    }
    if (any) {
      int32_t first = 0, last = chunks - 1;
      while (first < chunks && kind[first] != RectSweepScratch::kBlend) ++first;
      while (last > first && kind[last] != RectSweepScratch::kBlend) --last;
      for (int32_t c = first; c < last; ++c) kind[c] = RectSweepScratch::kBlend;
    }
    for (int32_t c = 0; c < chunks && any; ++c) {
      const size_t off = 3 * static_cast<size_t>(c) * RowCover::kChunk;
      const size_t px = static_cast<size_t>(std::min(RowCover::kChunk, w - c * RowCover::kChunk));
      if (kind[c] == RectSweepScratch::kBlend && scratch.shown[static_cast<size_t>(c)] != bits[c]) {
        // Whole groups of eight pixels: the mask has room past the row.
        for (size_t i = 0; i < px; i += 8)
          std::memcpy(mask + off + 3 * i, kMaskTable.bytes[(bits[c] >> i) & 0xFF], 24);
        scratch.shown[static_cast<size_t>(c)] = bits[c];
      }
      add(off, 3 * px, static_cast<RectSweepScratch::Kind>(kind[c]));
    }
    if (runs.empty()) add(0, rowBytes, RectSweepScratch::kUnder);
    for (; y < y1; ++y) {
      uint8_t* d = dst.Row(y);
      const uint8_t* s = src.Row(y);
      const uint8_t* u = under ? under->Row(y) : d;
      for (const Run& r : runs) {
        switch (r.kind) {
          case RectSweepScratch::kOver:
            std::memcpy(d + r.off, s + r.off, r.bytes);
            break;
          case RectSweepScratch::kUnder:
            if (under) std::memcpy(d + r.off, u + r.off, r.bytes);
            break;
          case RectSweepScratch::kBlend:
            blendRow(d + r.off, u + r.off, s + r.off, mask + r.off, r.bytes);
            break;
        }
      }
    }
  }
}

void CopyThroughRegion(Bitmap& dst, const Bitmap& src, const Region& clip, const Bitmap* under) {
  if (!UnderInOnePass(dst, src, under)) under = nullptr;
  const Rect limit = dst.Bounds().Intersect(src.Bounds());
  if (limit.IsEmpty()) return;
  static const BlendRowFn blendRow = PickBlendRow();
  const size_t rowBytes = 3 * static_cast<size_t>(limit.right);
  // Rows (and parts of rows) outside the region take `under`.
  auto copyUnder = [&](int32_t y, int32_t from, int32_t to) {
    if (under && from < to)
      std::memcpy(dst.Row(y) + 3 * static_cast<size_t>(from),
                  under->Row(y) + 3 * static_cast<size_t>(from),
                  3 * static_cast<size_t>(to - from));
  };
  int32_t nextRow = limit.top;  // rows above it are drawn
  std::vector<int32_t> cut;
  // The byte mask spans the whole width and holds the spans of the last
  // masked band (`masked`); the next band only changes where the two differ,
  // which for ragged stripes is one stripe or two.
  std::vector<uint8_t> mask;
  std::vector<int32_t> masked, diff;
  clip.ForEachBand([&](int32_t y0, int32_t y1, const int32_t* spans, uint32_t count) {
    y0 = std::max(y0, limit.top);
    y1 = std::min(y1, limit.bottom);
    if (y0 >= y1) return;
    for (; nextRow < y0; ++nextRow) copyUnder(nextRow, 0, limit.right);
    nextRow = y1;
    cut.clear();
    size_t covered = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t l = std::max(spans[2 * i], limit.left);
      const int32_t r = std::min(spans[2 * i + 1], limit.right);
      if (l >= r) continue;
      cut.push_back(l);
      cut.push_back(r);
      covered += static_cast<size_t>(r - l);
    }
    const size_t n = cut.size() / 2;
    if (n == 0) {
      for (int32_t y = y0; y < y1; ++y) copyUnder(y, 0, limit.right);
      return;
    }
    // Many narrow spans (column stripes, speckles) are copied through a byte
    // mask in one pass per row instead of one small copy per span; so are
    // rows of several spans with `under` in the gaps, where copies from the
    // two pictures in turn cost more than streaming both through the mask.
    if ((n >= 8 && covered < 16 * n) || (under && n >= 2 && covered < 64 * n)) {
      if (mask.empty()) mask.assign(rowBytes, 0);
      // Bytes only in the old spans are cleared, bytes only in the new ones set.
      const uint32_t nm = static_cast<uint32_t>(masked.size() / 2);
      CombineSpans(masked.data(), nm, cut.data(), static_cast<uint32_t>(n), 3, diff);
      for (size_t i = 0; i < diff.size(); i += 2)
        std::memset(mask.data() + 3 * static_cast<size_t>(diff[i]), 0,
                    3 * static_cast<size_t>(diff[i + 1] - diff[i]));
      CombineSpans(cut.data(), static_cast<uint32_t>(n), masked.data(), nm, 3, diff);
      for (size_t i = 0; i < diff.size(); i += 2)
        std::memset(mask.data() + 3 * static_cast<size_t>(diff[i]), 0xFF,
                    3 * static_cast<size_t>(diff[i + 1] - diff[i]));
      masked = cut;
      const int32_t lo = cut.front(), hi = cut.back();
      const size_t off = 3 * static_cast<size_t>(lo), bytes = 3 * static_cast<size_t>(hi - lo);
      for (int32_t y = y0; y < y1; ++y) {
        uint8_t* d = dst.Row(y);
        blendRow(d + off, (under ? under->Row(y) : d) + off, src.Row(y) + off, mask.data() + off,
                 bytes);
        copyUnder(y, 0, lo);
        copyUnder(y, hi, limit.right);
      }
      return;
    }
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = dst.Row(y);
      const uint8_t* s = src.Row(y);
      int32_t x = 0;
      for (size_t i = 0; i < n; ++i) {
        copyUnder(y, x, cut[2 * i]);
        const size_t off = 3 * static_cast<size_t>(cut[2 * i]);
        std::memcpy(d + off, s + off, 3 * static_cast<size_t>(cut[2 * i + 1] - cut[2 * i]));
        x = cut[2 * i + 1];
      }
      copyUnder(y, x, limit.right);
    }
  });
  for (; nextRow < limit.bottom; ++nextRow) copyUnder(nextRow, 0, limit.right);
}

}  // namespace tovrin
