#include "transition/engine/raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Copies one row of pixels through a fixed column map (byte offsets of the
// source pixel of each target pixel). The map is the same for every row of a
// copy, so it is cut once into blocks of up to five target pixels whose
// sources lie within 16 bytes; each block is then one load, one byte shuffle
// and one store. Magnifying takes five pixels a block, halving three, so a
// full-frame stretch costs little more than a plain copy. Where the sources
// spread too far (shrinking more than fourfold), pixels go one by one.
class RowGather {
 public:
  RowGather() = default;
  explicit RowGather(const std::vector<int32_t>& off) : off_(off) {
#if TOVRIN_HAVE_SSSE3
    if (__builtin_cpu_supports("ssse3")) {
      // Each 16-byte store reaches past its block, into pixels that a later
      // block or the pixel-by-pixel tail writes afterwards: blocks stop while
      // at least six pixels (16 bytes) remain after them.
      const size_t n = off.size();
      size_t j = 0;
      while (j + 6 + 5 <= n) {
        int32_t lo = off[j], hi = off[j];
        size_t k = 1;
        for (; k < 5; ++k) {
          const int32_t nlo = std::min(lo, off[j + k]), nhi = std::max(hi, off[j + k]);
          if (nhi - nlo + 3 > 16) break;
          lo = nlo;
          hi = nhi;
        }
        if (k < 2) break;
        Block b;
        b.src = lo;
        b.bytes = static_cast<int32_t>(3 * k);
        for (size_t m = 0; m < 16; ++m) {
          b.mask[m] = m < 3 * k ? static_cast<uint8_t>(off[j + m / 3] - lo + m % 3) : 0x80;
        }
        blocks_.push_back(b);
        j += k;
      }
      blockPixels_ = j;
    }
#endif
  }

  void Run(uint8_t* d, const uint8_t* s) const {
    size_t j = 0;
#if TOVRIN_HAVE_SSSE3
    if (!blocks_.empty()) {
      RunBlocks(d, s);
      j = blockPixels_;
    }
#endif
    const size_t n = off_.size();
    if (j >= n) return;
    // Whole 32-bit moves; each store's fourth byte is overwritten by the next
    // pixel, and the last pixel is stored with three bytes. Rows have slack
    // at the end of the buffer, so the loads stay inside.
    for (; j + 1 < n; ++j) std::memcpy(d + 3 * j, s + off_[j], 4);
    std::memcpy(d + 3 * (n - 1), s + off_[n - 1], 3);
  }

 private:
  struct Block {
    int32_t src;    // byte offset of the 16 source bytes in the row
    int32_t bytes;  // target bytes the block fills
    alignas(16) uint8_t mask[16];
  };
#if TOVRIN_HAVE_SSSE3
  __attribute__((target("ssse3"))) void RunBlocks(uint8_t* d, const uint8_t* s) const {
    uint8_t* out = d;
    for (const Block& b : blocks_) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + b.src));
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(b.mask));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, m));
      out += b.bytes;
    }
  }
#endif
  std::vector<int32_t> off_;
  std::vector<Block> blocks_;
  size_t blockPixels_ = 0;
};

Rect StretchImpl(Bitmap& dst, Rect t, const Bitmap& srcIn, Rect u, bool mirrorH, bool mirrorV) {
  if (t.IsEmpty() || u.IsEmpty() || dst.IsEmpty() || srcIn.IsEmpty()) return {};
  if (!CutAxis(t.left, t.right, u.left, u.right, srcIn.Width(), mirrorH)) return {};
  if (!CutAxis(t.top, t.bottom, u.top, u.bottom, srcIn.Height(), mirrorV)) return {};
  const Rect vis = t.Intersect(dst.Bounds());
  if (vis.IsEmpty()) return {};

  // A copy onto itself reads a snapshot of the source part.
  Bitmap saved;
  const Bitmap* src = &srcIn;
  if (&srcIn == &dst) {
    saved = Bitmap(u.Width(), u.Height());
    for (int32_t y = 0; y < u.Height(); ++y)
      std::memcpy(saved.Row(y), srcIn.Row(u.top + y) + 3 * u.left,
                  3 * static_cast<size_t>(u.Width()));
    src = &saved;
    u = u.Offset(-u.left, -u.top);
  }

  const int64_t tw = t.Width(), th = t.Height(), uw = u.Width(), uh = u.Height();
  const int32_t n = vis.Width();
  const bool identityX = !mirrorH && tw == uw;
  std::vector<int32_t> xoff;
  if (!identityX) {
    xoff.resize(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      const int64_t tx = vis.left + j;
      const int64_t i = mirrorH ? (t.right - 1 - tx) : (tx - t.left);
      xoff[static_cast<size_t>(j)] = 3 * static_cast<int32_t>(u.left + i * uw / tw);
    }
  }
  const RowGather gather = identityX ? RowGather{} : RowGather(xoff);
  const size_t rowBytes = 3 * static_cast<size_t>(n);
  int32_t prevSy = -1;
  uint8_t* prevRow = nullptr;
  for (int32_t ty = vis.top; ty < vis.bottom; ++ty) {
    const int64_t i = mirrorV ? (t.bottom - 1 - ty) : (ty - t.top);
    const int32_t sy = static_cast<int32_t>(u.top + i * uh / th);
    uint8_t* d = dst.Row(ty) + 3 * static_cast<size_t>(vis.left);
    if (sy == prevSy) {
      std::memcpy(d, prevRow, rowBytes);  // a magnified row repeats the last one
      continue;
    }
    const uint8_t* s = src->Row(sy);
    if (identityX) {
      std::memcpy(d, s + 3 * static_cast<size_t>(u.left + (vis.left - t.left)), rowBytes);
    } else {
      gather.Run(d, s);
    }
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

namespace {

// dst = src where mask is 0xFF, dst unchanged where it is 0.
void BlendRowPlain(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t d, s, m;
    std::memcpy(&d, dst + i, 8);
    std::memcpy(&s, src + i, 8);
    std::memcpy(&m, mask + i, 8);
    d = (s & m) | (d & ~m);
    std::memcpy(dst + i, &d, 8);
  }
  for (; i < bytes; ++i) dst[i] = mask[i] ? src[i] : dst[i];
}

#if TOVRIN_HAVE_SSSE3
__attribute__((target("avx2"))) void BlendRowAvx2(uint8_t* dst, const uint8_t* src,
                                                  const uint8_t* mask, size_t bytes) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(d, s, m));
  }
  BlendRowPlain(dst + i, src + i, mask + i, bytes - i);
}
#endif

using BlendRowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t);

BlendRowFn PickBlendRow() {
#if TOVRIN_HAVE_SSSE3
  if (__builtin_cpu_supports("avx2")) return BlendRowAvx2;
#endif
  return BlendRowPlain;
}

}  // namespace

void CopyThroughRegion(Bitmap& dst, const Bitmap& src, const Region& clip) {
  const Rect limit = dst.Bounds().Intersect(src.Bounds());
  if (limit.IsEmpty()) return;
  static const BlendRowFn blendRow = PickBlendRow();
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
    if (n == 0) return;
    // Many narrow spans (column stripes, speckles) are copied through a byte
    // mask in one pass per row instead of one small copy per span.
    if (n >= 8 && covered < 16 * n) {
      if (mask.empty()) mask.assign(3 * static_cast<size_t>(limit.right), 0);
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
      for (int32_t y = y0; y < y1; ++y)
        blendRow(dst.Row(y) + off, src.Row(y) + off, mask.data() + off, bytes);
      return;
    }
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = dst.Row(y);
      const uint8_t* s = src.Row(y);
      for (size_t i = 0; i < n; ++i) {
        const size_t off = 3 * static_cast<size_t>(cut[2 * i]);
        std::memcpy(d + off, s + off, 3 * static_cast<size_t>(cut[2 * i + 1] - cut[2 * i]));
      }
    }
  });
}

}  // namespace tovrin
