// Styles 118..122: the fade and the four pivots write the frame's pixels.
//
// Both run on every pixel of screen-sized pictures at every frame, so each
// has a fast path that gives exactly the pixels of the plain formulas:
//
// Fade. (f·a) div 100 for f in 0..255 and a in 1..99 equals
//   (f·K) >> 16 with K = ceil(a·65536 / 100):
// f·K/65536 exceeds f·a/100 by less than 255/65536 < 0.004, while the
// fractional part of f·a/100 is at most 0.99, so the floor is the same.
// K fits 16 bits, which makes the term one unsigned high multiply per
// component (32 components per AVX-512 instruction, 16 with AVX2, 8 with
// SSE2). P = 0 and P = 100 are plain copies (nothing or everything of the
// new picture).
//
// Pivot. Per row y only the columns whose source lies inside the picture
// are visited. For 0 <= θ <= π/2 both source coordinates are nondecreasing
// in x (cos θ, sin θ >= 0 and rounding is monotone), so those columns form
// one interval, found by a galloping search. Along it the values
// v = dx·cos θ - dy·sin θ (and the sy one) step by a constant; they are
// carried in 32.32 fixed point, re-seeded from the extended-precision value
// every kChunk columns, which keeps their error within (kChunk + 1)·2^-33
// (the rounding of the seed and of the step) plus a few extended-precision
// roundings, below 2^-21.
// nearest(v) = floor(v + 1/2) whenever v + 1/2 is at least 2^-20 away from an
// integer (the halfway cases, where the rounding rule matters, are exactly
// those near an integer); a value within that guard is computed again in
// extended precision. The guard is taken about once per 500 000 values, so
// the fast path decides every other pixel.
//
// A row's pixels are gathered eight at a time (AVX2, where the processor
// has it) into a row buffer and copied into the frame from there: stored
// straight into the frame, each pixel store would often sit a multiple of
// 4 KiB from the next source load, in the same place of the other bitmap,
// and the processor would wait for the store.
#include "transition/engine/pixel_styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "transition/engine/style_steps.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {
namespace {

// The fade out <- (f·ka) >> 16 + (n·kb) >> 16 of the leading multiple of 16
// of `count` bytes (out may be f); returns how many it did.
size_t FadeBytesSse2(uint8_t* out, const uint8_t* f, const uint8_t* n, size_t count, uint16_t ka,
                     uint16_t kb) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(ka));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(kb));
  for (; i + 16 <= count; i += 16) {
    const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(fv, zero), a),
                                     _mm_mulhi_epu16(_mm_unpacklo_epi8(nv, zero), b));
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(fv, zero), a),
                                     _mm_mulhi_epu16(_mm_unpackhi_epi8(nv, zero), b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVRIN_FADE_AVX2 1
// The same for the leading multiple of 32, on processors that have AVX2. (Unpacking
// and packing work within 128-bit lanes, so the byte order is kept.)
__attribute__((target("avx2"))) size_t FadeBytesAvx2(uint8_t* out, const uint8_t* f,
                                                     const uint8_t* n, size_t count, uint16_t ka,
                                                     uint16_t kb) {
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(ka));
  const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(kb));
  for (; i + 32 <= count; i += 32) {
    const __m256i fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i));
    const __m256i nv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
    const __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(fv, zero), a),
                                        _mm256_mulhi_epu16(_mm256_unpacklo_epi8(nv, zero), b));
    const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(fv, zero), a),
                                        _mm256_mulhi_epu16(_mm256_unpackhi_epi8(nv, zero), b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

// And for the leading multiple of 64 with AVX-512 (byte and word lanes).
__attribute__((target("avx512bw"))) size_t FadeBytesAvx512(uint8_t* out, const uint8_t* f,
                                                           const uint8_t* n, size_t count,
                                                           uint16_t ka, uint16_t kb) {
  size_t i = 0;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i a = _mm512_set1_epi16(static_cast<int16_t>(ka));
  const __m512i b = _mm512_set1_epi16(static_cast<int16_t>(kb));
  for (; i + 64 <= count; i += 64) {
    const __m512i fv = _mm512_loadu_si512(f + i);
    const __m512i nv = _mm512_loadu_si512(n + i);
    const __m512i lo = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(fv, zero), a),
                                        _mm512_mulhi_epu16(_mm512_unpacklo_epi8(nv, zero), b));
    const __m512i hi = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(fv, zero), a),
                                        _mm512_mulhi_epu16(_mm512_unpackhi_epi8(nv, zero), b));
    _mm512_storeu_si512(out + i, _mm512_packus_epi16(lo, hi));
  }
  return i;
}
#endif

void FadeBytes(uint8_t* out, const uint8_t* f, const uint8_t* n, size_t count, uint16_t ka,
               uint16_t kb) {
#if defined(TOVRIN_FADE_AVX2)
  static const int level = __builtin_cpu_supports("avx512bw") ? 2
                           : __builtin_cpu_supports("avx2")   ? 1
                                                              : 0;
  size_t i = level == 2   ? FadeBytesAvx512(out, f, n, count, ka, kb)
             : level == 1 ? FadeBytesAvx2(out, f, n, count, ka, kb)
                          : 0;
  i += level == 2 ? FadeBytesAvx2(out + i, f + i, n + i, count - i, ka, kb) : 0;
#else
  size_t i = 0;
#endif
  i += FadeBytesSse2(out + i, f + i, n + i, count - i, ka, kb);
  for (; i < count; ++i) {
    out[i] = static_cast<uint8_t>(((f[i] * uint32_t{ka}) >> 16) + ((n[i] * uint32_t{kb}) >> 16));
  }
}

// Smallest K with (f·K) >> 16 == (f·a) div 100 for every byte f; a in 1..99.
uint16_t FadeFactor(int32_t a) {
  return static_cast<uint16_t>((a * 65536 + 99) / 100);
}

constexpr int32_t kChunk = 2048;
constexpr uint32_t kGuard = 1u << 12;  // 2^-20 in 32.32 fixed point
constexpr double kGuardD = 1.0 / (1 << 20);
constexpr int32_t kFastLimit = 1 << 20;
constexpr int32_t kPrefetchRows = 6;
// Added to the integer part of the fixed-point values so they stay positive
// (|v| <= |dx| + |dy| <= 2^22 within the fast limits) and shift as unsigned.
constexpr uint64_t kBias = uint64_t{1} << 23;
constexpr uint64_t kGuardMask = 0xFFFFE000;  // (g + kGuard) & mask == 0: inside the guard

// Whether a 32.32 value lies within the guard of an integer.
bool InGuard(uint64_t g) {
  return ((g + kGuard) & kGuardMask) == 0;
}

// The nearest integer, halves to even, of an extended-precision value; false
// when there is none within 32 bits (an angle that is not finite).
bool Nearest(long double v, int32_t& out) {
  const long double r = std::nearbyint(v);
  if (!(std::fabs(r) < 2147483648.0L)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

// A run of columns of one frame row: column i shows the source pixel at
// offset (gy_i >> 32)·stride + 3·(gx_i >> 32) + base, g_i = g + i·step (the
// biased 32.32 values; hy·stride is a 32×32-bit product: hy < 2^24).
struct Piece {
  const uint8_t* src;
  uint64_t stride, base;
  uintptr_t ahead;  // src plus the offset kPrefetchRows frame rows further down
  uint64_t gx, gy, stepX, stepY;

  uint32_t Offset(uint64_t x, uint64_t y) const {
    return static_cast<uint32_t>((y >> 32) * stride + 3 * (x >> 32) + base);
  }
};

// Copies the n pixels of a piece to out, 3 bytes each (4 written, so out
// needs 16 bytes to spare); false when some value lay in the guard, and
// then the piece has to be done again exactly.
bool CopyPieceScalar(const Piece& p, uint8_t* out, int32_t n) {
  bool guard = false;
  uint64_t gx = p.gx, gy = p.gy;
  for (int32_t i = 0; i < n; ++i, gx += p.stepX, gy += p.stepY) {
    guard |= InGuard(gx) || InGuard(gy);
    const uint32_t off = p.Offset(gx, gy);
    if (i % 4 == 0) __builtin_prefetch(reinterpret_cast<const void*>(p.ahead + off));
    std::memcpy(out + 3 * static_cast<size_t>(i), p.src + off, 4);
  }
  return !guard;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVRIN_PIVOT_AVX2 1
// Piece::Offset of four columns, in the low halves of 64-bit lanes.
__attribute__((target("avx2"))) inline __m256i Offsets4(__m256i x, __m256i y, __m256i stride,
                                                        __m256i base) {
  const __m256i hx = _mm256_srli_epi64(x, 32), hy = _mm256_srli_epi64(y, 32);
  return _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(hy, stride), base),
                          _mm256_add_epi64(_mm256_add_epi64(hx, hx), hx));
}

// Bit 63 of a lane set when its value lies in the guard.
__attribute__((target("avx2"))) inline __m256i Guarded4(__m256i v, __m256i guard, __m256i mask,
                                                        __m256i one) {
  return _mm256_sub_epi64(_mm256_and_si256(_mm256_add_epi64(v, guard), mask), one);
}

// Copies the pixels of a piece whose offsets are known (the guard passed).
inline void CopyByOffsets(const Piece& p, const uint32_t* off, uint8_t* out, int32_t n) {
  const uint8_t* const src = p.src;
  const uintptr_t ahead = p.ahead;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + off[i]));
    uint8_t* const o = out + 3 * static_cast<size_t>(i);
    std::memcpy(o, src + off[i], 4);
    std::memcpy(o + 3, src + off[i + 1], 4);
    std::memcpy(o + 6, src + off[i + 2], 4);
    std::memcpy(o + 9, src + off[i + 3], 4);
  }
  for (; i < n; ++i) std::memcpy(out + 3 * static_cast<size_t>(i), src + off[i], 4);
}

// Whether a value of the piece's first n columns lies in the guard.
bool AnyInGuard(const Piece& p, int32_t n) {
  uint64_t gx = p.gx, gy = p.gy;
  for (int32_t k = 0; k < n; ++k, gx += p.stepX, gy += p.stepY)
    if (InGuard(gx) || InGuard(gy)) return true;
  return false;
}

// The offsets four at a time in 64-bit lanes, then the copies (a gather
// instruction is no faster than plain loads on the processors at hand).
__attribute__((target("avx2"))) bool CopyPieceAvx2(const Piece& p, uint8_t* out, int32_t n) {
  const auto i64 = [](uint64_t v) { return static_cast<long long>(v); };
  const uint64_t sx = p.stepX, sy = p.stepY;
  __m256i x = _mm256_setr_epi64x(i64(p.gx), i64(p.gx + sx), i64(p.gx + 2 * sx), i64(p.gx + 3 * sx));
  __m256i y = _mm256_setr_epi64x(i64(p.gy), i64(p.gy + sy), i64(p.gy + 2 * sy), i64(p.gy + 3 * sy));
  const __m256i dx = _mm256_set1_epi64x(i64(4 * sx)), dy = _mm256_set1_epi64x(i64(4 * sy));
  const __m256i vStride = _mm256_set1_epi64x(i64(p.stride)),
                vBase = _mm256_set1_epi64x(i64(p.base));
  const __m256i vGuard = _mm256_set1_epi64x(kGuard), vMask = _mm256_set1_epi64x(kGuardMask);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i flags = _mm256_setzero_si256();  // bit 63 of a lane: a value in the guard
  alignas(32) uint32_t off[kChunk + 8];
  for (int32_t i = 0; i < n; i += 4) {  // up to 3 offsets past n, unused
    _mm_store_si128(
        reinterpret_cast<__m128i*>(off + i),
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Offsets4(x, y, vStride, vBase), evens)));
    flags = _mm256_or_si256(flags, Guarded4(x, vGuard, vMask, one));
    flags = _mm256_or_si256(flags, Guarded4(y, vGuard, vMask, one));
    x = _mm256_add_epi64(x, dx);
    y = _mm256_add_epi64(y, dy);
  }
  // (The lanes past n may have set a flag: then the real columns decide.)
  if (_mm256_movemask_pd(_mm256_castsi256_pd(flags)) != 0 && AnyInGuard(p, n)) return false;
  CopyByOffsets(p, off, out, n);
  return true;
}

// GCC 12 takes the undefined pass-through operand inside the AVX-512
// intrinsics for an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same with eight lanes, on processors that have AVX-512.
__attribute__((target("avx512f"))) bool CopyPieceAvx512(const Piece& p, uint8_t* out, int32_t n) {
  const auto i64 = [](uint64_t v) { return static_cast<long long>(v); };
  const uint64_t sx = p.stepX, sy = p.stepY;
  auto column = [&](uint64_t g, uint64_t step, int k) { return i64(g + k * step); };
  __m512i x = _mm512_setr_epi64(column(p.gx, sx, 0), column(p.gx, sx, 1), column(p.gx, sx, 2),
                                column(p.gx, sx, 3), column(p.gx, sx, 4), column(p.gx, sx, 5),
                                column(p.gx, sx, 6), column(p.gx, sx, 7));
  __m512i y = _mm512_setr_epi64(column(p.gy, sy, 0), column(p.gy, sy, 1), column(p.gy, sy, 2),
                                column(p.gy, sy, 3), column(p.gy, sy, 4), column(p.gy, sy, 5),
                                column(p.gy, sy, 6), column(p.gy, sy, 7));
  const __m512i dx = _mm512_set1_epi64(i64(8 * sx)), dy = _mm512_set1_epi64(i64(8 * sy));
  const __m512i vStride = _mm512_set1_epi64(i64(p.stride)), vBase = _mm512_set1_epi64(i64(p.base));
  const __m512i vGuard = _mm512_set1_epi64(kGuard), vMask = _mm512_set1_epi64(kGuardMask);
  __mmask8 flags = 0;
  alignas(64) uint32_t off[kChunk + 8];
  for (int32_t i = 0; i < n; i += 8) {  // up to 7 offsets past n, unused
    const __m512i hx = _mm512_srli_epi64(x, 32), hy = _mm512_srli_epi64(y, 32);
    const __m512i o = _mm512_add_epi64(_mm512_add_epi64(_mm512_mul_epu32(hy, vStride), vBase),
                                       _mm512_add_epi64(_mm512_add_epi64(hx, hx), hx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(off + i), _mm512_cvtepi64_epi32(o));
    flags |= _mm512_testn_epi64_mask(_mm512_add_epi64(x, vGuard), vMask) |
             _mm512_testn_epi64_mask(_mm512_add_epi64(y, vGuard), vMask);
    x = _mm512_add_epi64(x, dx);
    y = _mm512_add_epi64(y, dy);
  }
  if (flags != 0 && AnyInGuard(p, n)) return false;
  CopyByOffsets(p, off, out, n);
  return true;
}
#pragma GCC diagnostic pop
#endif

// The widest instruction set the processor offers (2 AVX-512, 1 AVX2, 0
// neither), and the limit tests may set.
int DetectedInstructionSet() {
#if defined(TOVRIN_PIVOT_AVX2)
  static const int level = __builtin_cpu_supports("avx512f") ? 2
                           : __builtin_cpu_supports("avx2")  ? 1
                                                             : 0;
  return level;
#else
  return 0;
#endif
}
int pivotLimit = 2;

bool CopyPiece(const Piece& p, uint8_t* out, int32_t n) {
#if defined(TOVRIN_PIVOT_AVX2)
  const int level = std::min(DetectedInstructionSet(), pivotLimit);
  if (level == 2) return CopyPieceAvx512(p, out, n);
  if (level == 1) return CopyPieceAvx2(p, out, n);
#endif
  return CopyPieceScalar(p, out, n);
}

// The turn: sine and cosine once per frame.
class PivotTurn {
 public:
  PivotTurn(int32_t px, int32_t py, double angle)
      : px(px),
        py(py),
        sin(std::sin(static_cast<long double>(angle))),
        cos(std::cos(static_cast<long double>(angle))) {}

  // Whether the fast rows serve this turn: 0 <= θ <= π/2, and pivot and
  // picture sizes within the bounds the fixed-point error is proven for.
  bool Fast(int32_t w, int32_t h) const {
    auto within = [](int32_t v) { return v >= -kFastLimit && v <= kFastLimit; };
    return sin >= 0 && cos >= 0 && within(px) && within(py) && within(w) && within(h);
  }

  // The source of frame pixel (x, y) straight from the formula; false when
  // it has none (an angle that is not finite).
  bool Source(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    const long double dx = static_cast<long double>(x) - px;
    const long double dy = static_cast<long double>(y) - py;
    int32_t rx, ry;
    if (!Nearest(dx * cos - dy * sin, rx) || !Nearest(dx * sin + dy * cos, ry)) return false;
    sx = px + rx;
    sy = py + ry;
    return true;
  }

  const int32_t px, py;
  const long double sin, cos;
};

// One frame row of a turn with 0 <= θ <= π/2.
class PivotRow {
 public:
  int32_t begin = 0, end = 0;  // the columns with their source inside

  // Row y of `cols` columns over a w×h picture.
  PivotRow(const PivotTurn& t, int32_t y, int32_t cols, int32_t w, int32_t h)
      : t_(t),
        a_(static_cast<long double>(y - t.py) * t.sin),
        b_(static_cast<long double>(y - t.py) * t.cos),
        aD_(static_cast<double>(a_)),
        bD_(static_cast<double>(b_)),
        cosD_(static_cast<double>(t.cos)),
        sinD_(static_cast<double>(t.sin)) {
    FindSpan(cols, w, h);
  }

  // Copies the sources of the columns [begin, end) to out, 3 bytes each
  // (16 more bytes of out may be written).
  void Copy(const uint8_t* src, size_t stride, uintptr_t ahead, uint64_t stepX, uint64_t stepY,
            uint8_t* out) const {
    Piece p{
        src,
        stride,
        static_cast<uint64_t>((t_.py - static_cast<int64_t>(kBias)) * static_cast<int64_t>(stride) +
                              3 * (t_.px - static_cast<int64_t>(kBias))),
        ahead,
        0,
        0,
        stepX,
        stepY};
    for (int32_t x0 = begin; x0 < end; x0 += kChunk) {
      const int32_t n = std::min(end - x0, kChunk);
      uint8_t* const o = out + 3 * static_cast<size_t>(x0 - begin);
      // v + 1/2 at x0 in 32.32 fixed point, from extended precision.
      const long double dx = static_cast<long double>(x0 - t_.px);
      p.gx = static_cast<uint64_t>(std::llround((dx * t_.cos - a_ + 0.5L) * 4294967296.0L)) +
             (kBias << 32);
      p.gy = static_cast<uint64_t>(std::llround((dx * t_.sin + b_ + 0.5L) * 4294967296.0L)) +
             (kBias << 32);
      if (CopyPiece(p, o, n)) continue;
      // Some value fell in the guard: this piece again, those columns exactly.
      uint64_t gx = p.gx, gy = p.gy;
      for (int32_t i = 0; i < n; ++i, gx += stepX, gy += stepY) {
        uint32_t off = p.Offset(gx, gy);
        if (InGuard(gx) || InGuard(gy)) {
          off = static_cast<uint32_t>(static_cast<size_t>(ExactY(x0 + i)) * stride +
                                      3 * static_cast<size_t>(ExactX(x0 + i)));
        }
        std::memcpy(o + 3 * static_cast<size_t>(i), src + off, 4);
      }
    }
  }

 private:
  static constexpr int32_t kGuarded = INT32_MIN;

  // Exact source coordinates of column x.
  int32_t ExactX(int32_t x) const {
    int32_t r = 0;
    Nearest(static_cast<long double>(x - t_.px) * t_.cos - a_, r);
    return t_.px + r;
  }
  int32_t ExactY(int32_t x) const {
    int32_t r = 0;
    Nearest(static_cast<long double>(x - t_.px) * t_.sin + b_, r);
    return t_.py + r;
  }

  // The same from doubles (error below 2^-29 within the fast limits),
  // falling back to ExactX/ExactY inside the guard.
  int32_t QuickX(int32_t x) const {
    const int32_t r = Floor(static_cast<double>(x - t_.px) * cosD_ - aD_ + 0.5);
    return r == kGuarded ? ExactX(x) : t_.px + r;
  }
  int32_t QuickY(int32_t x) const {
    const int32_t r = Floor(static_cast<double>(x - t_.px) * sinD_ + bD_ + 0.5);
    return r == kGuarded ? ExactY(x) : t_.py + r;
  }

  // floor(t), or kGuarded when t lies within the guard of an integer.
  static int32_t Floor(double t) {
    const double f = std::floor(t);
    const double frac = t - f;
    if (frac < kGuardD || frac > 1.0 - kGuardD) return kGuarded;
    return static_cast<int32_t>(f);
  }

  void FindSpan(int32_t cols, int32_t w, int32_t h) {
    const double px = t_.px, py = t_.py;
    // Linear estimates of where each coordinate reaches m, to start from.
    auto guessX = [&](int32_t m) { return px + (m - px - 0.5 + aD_) / cosD_; };
    auto guessY = [&](int32_t m) { return px + (m - py - 0.5 - bD_) / sinD_; };
    begin = std::max(FirstTrue(cols, guessX(0), [&](int32_t x) { return QuickX(x) >= 0; }),
                     FirstTrue(cols, guessY(0), [&](int32_t x) { return QuickY(x) >= 0; }));
    end = std::min(FirstTrue(cols, guessX(w), [&](int32_t x) { return QuickX(x) >= w; }),
                   FirstTrue(cols, guessY(h), [&](int32_t x) { return QuickY(x) >= h; }));
    end = std::max(begin, end);
  }

  // The first x in 0..n-1 with pred(x), or n; pred is false then true.
  // Gallops from the estimate, so a good one costs a few evaluations.
  template <class Pred>
  static int32_t FirstTrue(int32_t n, double guess, Pred&& pred) {
    int32_t lo = 0, hi = n;  // the answer lies in [lo, hi]
    const int32_t g = guess >= 0 ? (guess < n ? static_cast<int32_t>(guess) : n) : 0;
    if (g < n) {
      if (pred(g)) {
        hi = g;
        for (int32_t step = 1; hi - step >= lo; step *= 2) {
          if (!pred(hi - step)) {
            lo = hi - step + 1;
            break;
          }
          hi -= step;
        }
      } else {
        lo = g + 1;
        for (int32_t step = 1; lo - 1 + step < hi; step *= 2) {
          const int32_t probe = lo - 1 + step;
          if (pred(probe)) {
            hi = probe;
            break;
          }
          lo = probe + 1;
        }
      }
    }
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (pred(mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  const PivotTurn& t_;
  long double a_, b_;  // dy·sin θ and dy·cos θ
  double aD_, bD_, cosD_, sinD_;
};

}  // namespace

void FadeBitmap(Bitmap& frame, const Bitmap& picture, int32_t progress, const Bitmap* previous) {
  const int32_t p = std::clamp(progress, 0, 100);
  int32_t w = std::min(frame.Width(), picture.Width());
  int32_t h = std::min(frame.Height(), picture.Height());
  if (previous) {
    w = std::min(w, previous->Width());
    h = std::min(h, previous->Height());
  }
  if (w <= 0 || h <= 0) return;
  const size_t bytes = 3 * static_cast<size_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* old = previous ? previous->Row(y) : frame.Row(y);
    if (p == 0) {
      if (previous) std::memcpy(frame.Row(y), old, bytes);  // f·100 div 100 = f
    } else if (p == 100) {
      std::memcpy(frame.Row(y), picture.Row(y), bytes);
    } else {
      FadeBytes(frame.Row(y), old, picture.Row(y), bytes, FadeFactor(100 - p), FadeFactor(p));
    }
  }
}

int LimitPivotInstructionSet(int level) {
  const int before = std::min(DetectedInstructionSet(), pivotLimit);
  pivotLimit = level;
  return before;
}

double PivotAngle(int32_t progress) {
  constexpr long double kPi = std::numbers::pi_v<long double>;
  return static_cast<double>(static_cast<long double>(100 - progress) * kPi / 200);
}

void PivotBitmap(Bitmap& frame, const Bitmap& picture, int32_t px, int32_t py, double angle) {
  const int32_t w = picture.Width(), h = picture.Height();
  const int32_t fw = std::min(frame.Width(), w), fh = std::min(frame.Height(), h);
  if (fw <= 0 || fh <= 0) return;
  const PivotTurn turn(px, py, angle);
  if (!turn.Fast(w, h)) {
    for (int32_t y = 0; y < fh; ++y) {
      for (int32_t x = 0; x < fw; ++x) {
        int32_t sx, sy;
        if (turn.Source(x, y, sx, sy) && sx >= 0 && sx < w && sy >= 0 && sy < h) {
          frame.SetPixel(x, y, picture.Pixel(sx, sy));
        }
      }
    }
    return;
  }
  const uint8_t* const src = picture.Bits();
  const size_t stride = picture.Stride();
  const uint64_t stepX = static_cast<uint64_t>(std::llround(turn.cos * 4294967296.0L));
  const uint64_t stepY = static_cast<uint64_t>(std::llround(turn.sin * 4294967296.0L));
  // Near a quarter turn each frame row reads its source in short pieces of
  // many rows, each piece once: a pattern the processor does not foresee.
  // The pieces that frame row y + kPrefetchRows will need lie about that
  // many rows further down the turned picture; they are asked for early.
  // (Only a hint: an address outside the picture is not read.)
  const uintptr_t ahead =
      reinterpret_cast<uintptr_t>(src) +
      static_cast<uintptr_t>(std::llround(kPrefetchRows * turn.cos) * static_cast<int64_t>(stride) -
                             3 * std::llround(kPrefetchRows * turn.sin));
  std::vector<uint8_t> buffer(3 * static_cast<size_t>(fw) + 16);
  for (int32_t y = 0; y < fh; ++y) {
    const PivotRow row(turn, y, fw, w, h);
    if (row.begin == row.end) continue;
    row.Copy(src, stride, ahead, stepX, stepY, buffer.data());
    std::memcpy(frame.Row(y) + 3 * static_cast<size_t>(row.begin), buffer.data(),
                3 * static_cast<size_t>(row.end - row.begin));
  }
}

void PixelStyleStep(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h;
  switch (f.style) {
    case 118:
      FadeBitmap(f.frame, f.picture, f.g.p, f.previous);
      break;
    // The pivot lies one pixel outside a corner of the picture.
    case 119:
      PivotBitmap(f.frame, f.picture, -1, -1, PivotAngle(f.g.p));
      break;
    case 120:
      PivotBitmap(f.frame, f.picture, -1, H, PivotAngle(f.g.p));
      break;
    case 121:
      PivotBitmap(f.frame, f.picture, W, -1, PivotAngle(f.g.p));
      break;
    case 122:
      PivotBitmap(f.frame, f.picture, W, H, PivotAngle(f.g.p));
      break;
    default:
      break;
  }
}

}  // namespace tovrin
