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
// component (eight components per SSE2 instruction). P = 0 and P = 100 are
// plain copies (nothing or everything of the new picture).
//
// Pivot. Per row y only the columns whose source lies inside the picture
// are visited. For 0 <= θ <= π/2 both source coordinates are nondecreasing
// in x (cos θ, sin θ >= 0 and rounding is monotone), so those columns form
// one interval, found by a galloping search. Along it the values
// v = dx·cos θ - dy·sin θ (and the sy one) step by a constant; they are
// carried in 32.32 fixed point, re-seeded from the extended-precision value
// every kChunk columns, which keeps their error below kChunk·2^-33 = 2^-22.
// nearest(v) = floor(v + 1/2) whenever v + 1/2 is at least 2^-20 away from an
// integer (the halfway cases, where the rounding rule matters, are exactly
// those near an integer); a value within that guard is computed again in
// extended precision. The guard is taken about once per 500 000 values, so
// the fast path decides every other pixel.
//
// A row is done in two passes: the source offset of every column (two or
// four columns per vector instruction), then the pixel copies, through a
// row buffer (stored straight into the frame, each pixel store would often
// sit a multiple of 4 KiB from the next source load, in the same place of
// the other bitmap, and the processor would wait for the store).
#include "transition/engine/pixel_styles.h"

#include <algorithm>
#include <array>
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

// The fade f <- (f·ka) >> 16 + (n·kb) >> 16 of the leading multiple of 16
// of `count` bytes; returns how many it did.
size_t FadeBytesSse2(uint8_t* f, const uint8_t* n, size_t count, uint16_t ka, uint16_t kb) {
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), _mm_packus_epi16(lo, hi));
  }
#endif
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVRIN_FADE_AVX2 1
// The same for the leading multiple of 32, on processors that have AVX2. (Unpacking
// and packing work within 128-bit lanes, so the byte order is kept.)
__attribute__((target("avx2"))) size_t FadeBytesAvx2(uint8_t* f, const uint8_t* n, size_t count,
                                                     uint16_t ka, uint16_t kb) {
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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}
#endif

void FadeBytes(uint8_t* f, const uint8_t* n, size_t count, uint16_t ka, uint16_t kb) {
#if defined(TOVRIN_FADE_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  size_t i = avx2 ? FadeBytesAvx2(f, n, count, ka, kb) : 0;
#else
  size_t i = 0;
#endif
  i += FadeBytesSse2(f + i, n + i, count - i, ka, kb);
  for (; i < count; ++i) {
    f[i] = static_cast<uint8_t>(((f[i] * uint32_t{ka}) >> 16) + ((n[i] * uint32_t{kb}) >> 16));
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
constexpr int32_t kPrefetchRows = 2;
// Added to the integer part of the fixed-point values so they stay positive
// (|v| <= |dx| + |dy| <= 2^22 within the fast limits) and shift as unsigned.
constexpr uint64_t kBias = uint64_t{1} << 23;
constexpr uint64_t kGuardMask = 0xFFFFE000;  // (g + kGuard) & mask == 0: inside the guard

// Whether a 32.32 value lies within the guard of an integer.
bool InGuard(uint64_t g) {
  return ((g + kGuard) & kGuardMask) == 0;
}

// Source offsets of n columns: out[i] = (gy_i >> 32)·stride + 3·(gx_i >> 32)
// + base with g_i = g + i·step (biased values); true when any value lies in
// the guard. (hy·stride uses a 32×32-bit multiply: hy < 2^24, stride < 2^32.)
bool OffsetsScalar(uint64_t gx, uint64_t gy, uint64_t stepX, uint64_t stepY, uint64_t stride,
                   uint64_t base, uint32_t* out, int32_t n) {
  bool guard = false;
  for (int32_t i = 0; i < n; ++i, gx += stepX, gy += stepY) {
    guard |= InGuard(gx) || InGuard(gy);
    out[i] = static_cast<uint32_t>((gy >> 32) * stride + 3 * (gx >> 32) + base);
  }
  return guard;
}

#if defined(__SSE2__)
bool OffsetsSse2(uint64_t gx, uint64_t gy, uint64_t stepX, uint64_t stepY, uint64_t stride,
                 uint64_t base, uint32_t* out, int32_t n) {
  const auto pair = [](uint64_t lo, uint64_t hi) {
    return _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo));
  };
  __m128i vx = pair(gx, gx + stepX), vy = pair(gy, gy + stepY);
  const __m128i dx = pair(2 * stepX, 2 * stepX), dy = pair(2 * stepY, 2 * stepY);
  const __m128i vStride = pair(stride, stride), vBase = pair(base, base);
  const __m128i vGuard = pair(kGuard, kGuard), vMask = pair(kGuardMask, kGuardMask);
  const __m128i one = pair(1, 1);
  __m128i flags = _mm_setzero_si128();  // bit 63 of a lane: a value in the guard
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i hx = _mm_srli_epi64(vx, 32), hy = _mm_srli_epi64(vy, 32);
    const __m128i off = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(hy, vStride), vBase),
                                      _mm_add_epi64(_mm_add_epi64(hx, hx), hx));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_shuffle_epi32(off, _MM_SHUFFLE(3, 1, 2, 0)));
    flags =
        _mm_or_si128(flags, _mm_sub_epi64(_mm_and_si128(_mm_add_epi64(vx, vGuard), vMask), one));
    flags =
        _mm_or_si128(flags, _mm_sub_epi64(_mm_and_si128(_mm_add_epi64(vy, vGuard), vMask), one));
    vx = _mm_add_epi64(vx, dx);
    vy = _mm_add_epi64(vy, dy);
  }
  const bool guard = _mm_movemask_pd(_mm_castsi128_pd(flags)) != 0;
  return OffsetsScalar(gx + i * stepX, gy + i * stepY, stepX, stepY, stride, base, out + i,
                       n - i) ||
         guard;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVRIN_PIVOT_AVX2 1
__attribute__((target("avx2"))) bool OffsetsAvx2(uint64_t gx, uint64_t gy, uint64_t stepX,
                                                 uint64_t stepY, uint64_t stride, uint64_t base,
                                                 uint32_t* out, int32_t n) {
  const auto i64 = [](uint64_t v) { return static_cast<long long>(v); };
  __m256i vx =
      _mm256_setr_epi64x(i64(gx), i64(gx + stepX), i64(gx + 2 * stepX), i64(gx + 3 * stepX));
  __m256i vy =
      _mm256_setr_epi64x(i64(gy), i64(gy + stepY), i64(gy + 2 * stepY), i64(gy + 3 * stepY));
  const __m256i dx = _mm256_set1_epi64x(i64(4 * stepX)), dy = _mm256_set1_epi64x(i64(4 * stepY));
  const __m256i vStride = _mm256_set1_epi64x(i64(stride)), vBase = _mm256_set1_epi64x(i64(base));
  const __m256i vGuard = _mm256_set1_epi64x(kGuard), vMask = _mm256_set1_epi64x(kGuardMask);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i flags = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256i hx = _mm256_srli_epi64(vx, 32), hy = _mm256_srli_epi64(vy, 32);
    const __m256i off = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(hy, vStride), vBase),
                                         _mm256_add_epi64(_mm256_add_epi64(hx, hx), hx));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(off, evens)));
    flags = _mm256_or_si256(
        flags, _mm256_sub_epi64(_mm256_and_si256(_mm256_add_epi64(vx, vGuard), vMask), one));
    flags = _mm256_or_si256(
        flags, _mm256_sub_epi64(_mm256_and_si256(_mm256_add_epi64(vy, vGuard), vMask), one));
    vx = _mm256_add_epi64(vx, dx);
    vy = _mm256_add_epi64(vy, dy);
  }
  const bool guard = _mm256_movemask_pd(_mm256_castsi256_pd(flags)) != 0;
  return OffsetsScalar(gx + i * stepX, gy + i * stepY, stepX, stepY, stride, base, out + i,
                       n - i) ||
         guard;
}
#endif

bool Offsets(uint64_t gx, uint64_t gy, uint64_t stepX, uint64_t stepY, uint64_t stride,
             uint64_t base, uint32_t* out, int32_t n) {
#if defined(TOVRIN_PIVOT_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return OffsetsAvx2(gx, gy, stepX, stepY, stride, base, out, n);
#endif
#if defined(__SSE2__)
  return OffsetsSse2(gx, gy, stepX, stepY, stride, base, out, n);
#else
  return OffsetsScalar(gx, gy, stepX, stepY, stride, base, out, n);
#endif
}

// The nearest integer, halves to even, of an extended-precision value; false
// when there is none within 32 bits (an angle that is not finite).
bool Nearest(long double v, int32_t& out) {
  const long double r = std::nearbyint(v);
  if (!(std::fabs(r) < 2147483648.0L)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

}  // namespace

void FadeBitmap(Bitmap& frame, const Bitmap& picture, int32_t progress) {
  const int32_t p = std::clamp(progress, 0, 100);
  const int32_t w = std::min(frame.Width(), picture.Width());
  const int32_t h = std::min(frame.Height(), picture.Height());
  if (w <= 0 || h <= 0 || p == 0) return;  // P = 0: f·100 div 100 = f
  const size_t bytes = 3 * static_cast<size_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    if (p == 100) {
      std::memcpy(frame.Row(y), picture.Row(y), bytes);
    } else {
      FadeBytes(frame.Row(y), picture.Row(y), bytes, FadeFactor(100 - p), FadeFactor(p));
    }
  }
}

double PivotAngle(int32_t progress) {
  constexpr long double kPi = std::numbers::pi_v<long double>;
  return static_cast<double>(static_cast<long double>(100 - progress) * kPi / 200);
}

PivotTurn::PivotTurn(int32_t px, int32_t py, double angle)
    : px_(px),
      py_(py),
      sin_(std::sin(static_cast<long double>(angle))),
      cos_(std::cos(static_cast<long double>(angle))),
      monotone_(sin_ >= 0 && cos_ >= 0) {}

bool PivotTurn::HasRows(int32_t w, int32_t h) const {
  auto within = [](int32_t v) { return v >= -kFastLimit && v <= kFastLimit; };
  return monotone_ && within(px_) && within(py_) && within(w) && within(h);
}

void PivotTurn::Source(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
  const long double dx = static_cast<long double>(x) - px_;
  const long double dy = static_cast<long double>(y) - py_;
  int32_t rx, ry;
  if (Nearest(dx * cos_ - dy * sin_, rx) && Nearest(dx * sin_ + dy * cos_, ry)) {
    sx = px_ + rx;
    sy = py_ + ry;
  } else {
    sx = sy = INT32_MIN;  // outside every picture
  }
}

// One frame row of a turn with 0 <= θ <= π/2.
class PivotRow {
 public:
  int32_t begin = 0, end = 0;  // the columns with their source inside

  // Row y of `cols` columns over a w×h picture.
  PivotRow(const PivotTurn& t, int32_t y, int32_t cols, int32_t w, int32_t h)
      : t_(t),
        a_(static_cast<long double>(y - t.py_) * t.sin_),
        b_(static_cast<long double>(y - t.py_) * t.cos_),
        aD_(static_cast<double>(a_)),
        bD_(static_cast<double>(b_)),
        cosD_(static_cast<double>(t.cos_)),
        sinD_(static_cast<double>(t.sin_)) {
    FindSpan(cols, w, h);
  }

  // out[x - begin] = sy·stride + 3·sx for the columns x of [begin, end).
  void Offsets(size_t stride, uint32_t* out) const {
    const uint64_t stepX = static_cast<uint64_t>(std::llround(t_.cos_ * 4294967296.0L));
    const uint64_t stepY = static_cast<uint64_t>(std::llround(t_.sin_ * 4294967296.0L));
    const uint64_t base = static_cast<uint64_t>((t_.py_ - static_cast<int64_t>(kBias)) *
                                                    static_cast<int64_t>(stride) +
                                                3 * (t_.px_ - static_cast<int64_t>(kBias)));
    for (int32_t x0 = begin; x0 < end; x0 += kChunk) {
      const int32_t n = std::min(end - x0, kChunk);
      uint32_t* const chunk = out + (x0 - begin);
      // v + 1/2 at x0 in 32.32 fixed point, from extended precision.
      const long double dx = static_cast<long double>(x0 - t_.px_);
      const uint64_t gx =
          static_cast<uint64_t>(std::llround((dx * t_.cos_ - a_ + 0.5L) * 4294967296.0L)) +
          (kBias << 32);
      const uint64_t gy =
          static_cast<uint64_t>(std::llround((dx * t_.sin_ + b_ + 0.5L) * 4294967296.0L)) +
          (kBias << 32);
      if (!tovrin::Offsets(gx, gy, stepX, stepY, stride, base, chunk, n)) continue;
      // Some value fell in the guard: those columns again, exactly.
      for (int32_t i = 0; i < n; ++i) {
        if (InGuard(gx + i * stepX) || InGuard(gy + i * stepY)) {
          chunk[i] = static_cast<uint32_t>(static_cast<size_t>(ExactY(x0 + i)) * stride +
                                           3 * static_cast<size_t>(ExactX(x0 + i)));
        }
      }
    }
  }

 private:
  static constexpr int32_t kGuarded = INT32_MIN;

  // Exact source coordinates of column x.
  int32_t ExactX(int32_t x) const {
    int32_t r = 0;
    Nearest(static_cast<long double>(x - t_.px_) * t_.cos_ - a_, r);
    return t_.px_ + r;
  }
  int32_t ExactY(int32_t x) const {
    int32_t r = 0;
    Nearest(static_cast<long double>(x - t_.px_) * t_.sin_ + b_, r);
    return t_.py_ + r;
  }

  // The same from doubles (error below 2^-29 within the fast limits),
  // falling back to ExactX/ExactY inside the guard.
  int32_t QuickX(int32_t x) const {
    const int32_t r = Floor(static_cast<double>(x - t_.px_) * cosD_ - aD_ + 0.5);
    return r == kGuarded ? ExactX(x) : t_.px_ + r;
  }
  int32_t QuickY(int32_t x) const {
    const int32_t r = Floor(static_cast<double>(x - t_.px_) * sinD_ + bD_ + 0.5);
    return r == kGuarded ? ExactY(x) : t_.py_ + r;
  }

  // floor(t), or kGuarded when t lies within the guard of an integer.
  static int32_t Floor(double t) {
    const double f = std::floor(t);
    const double frac = t - f;
    if (frac < kGuardD || frac > 1.0 - kGuardD) return kGuarded;
    return static_cast<int32_t>(f);
  }

  void FindSpan(int32_t cols, int32_t w, int32_t h) {
    const double px = t_.px_, py = t_.py_;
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

void PivotTurn::Row(int32_t y, int32_t w, int32_t h, size_t stride, int32_t& begin, int32_t& end,
                    uint32_t* offsets) const {
  const PivotRow row(*this, y, w, w, h);
  begin = row.begin;
  end = row.end;
  row.Offsets(stride, offsets);
}

void PivotBitmap(Bitmap& frame, const Bitmap& picture, int32_t px, int32_t py, double angle) {
  const int32_t w = picture.Width(), h = picture.Height();
  const int32_t fw = std::min(frame.Width(), w), fh = std::min(frame.Height(), h);
  if (fw <= 0 || fh <= 0) return;
  const PivotTurn turn(px, py, angle);
  if (!turn.HasRows(w, h)) {
    for (int32_t y = 0; y < fh; ++y) {
      for (int32_t x = 0; x < fw; ++x) {
        int32_t sx, sy;
        turn.Source(x, y, sx, sy);
        if (sx >= 0 && sx < w && sy >= 0 && sy < h) frame.SetPixel(x, y, picture.Pixel(sx, sy));
      }
    }
    return;
  }
  const uint8_t* const src = picture.Bits();
  const size_t stride = picture.Stride();
  std::vector<uint32_t> offsets(static_cast<size_t>(fw));
  // Near a quarter turn each frame row reads its source in short pieces of
  // many rows, each piece once: a pattern the processor does not foresee.
  // The pieces that frame row y + kPrefetchRows will need lie about that
  // many rows further down the turned picture; they are asked for early.
  // (Only a hint: an address outside the picture is not read.)
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(src) +
                          static_cast<uintptr_t>(std::llround(kPrefetchRows * turn.Cos()) *
                                                     static_cast<int64_t>(stride) -
                                                 3 * std::llround(kPrefetchRows * turn.Sin()));
  std::vector<uint8_t> buffer(3 * static_cast<size_t>(fw) + 1);
  for (int32_t y = 0; y < fh; ++y) {
    const PivotRow row(turn, y, fw, w, h);
    if (row.begin == row.end) continue;
    row.Offsets(stride, offsets.data());
    // Every source pixel is read as 4 bytes (rows are padded and bitmaps
    // have slack) and written as 4 into the buffer, the 4th overwritten by
    // the next pixel.
    const size_t n = static_cast<size_t>(row.end - row.begin);
    uint8_t* const out = buffer.data();
    const uint32_t* const off = offsets.data();
    for (size_t i = 0; i < n; ++i) {
      if (i % 16 == 0) __builtin_prefetch(reinterpret_cast<const void*>(ahead + off[i]));
      std::memcpy(out + 3 * i, src + off[i], 4);
    }
    std::memcpy(frame.Row(y) + 3 * static_cast<size_t>(row.begin), out, 3 * n);
  }
}

void PixelStyleStep(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h;
  switch (f.style) {
    case 118:
      FadeBitmap(f.frame, f.picture, f.g.p);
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
