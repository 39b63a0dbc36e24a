#include "transition/engine/pan_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVRIN_PAN_ZOOM_X86 1
#else
#define TOVRIN_PAN_ZOOM_X86 0
#endif

// The resampling is separable and fixed-point. A picture row is first
// resampled horizontally into 16-bit lanes holding -128 times the filtered
// component; an output row blends two such rows with one weight and turns
// the blend back into a byte. The lanes are negative because of the byte
// multiply-add, the cheapest way to weigh two neighbours in one go: its
// weights are signed bytes, which reach 128 only as -128. A component with
// left neighbour a, right neighbour c and weight w for c (·32768) is
//
//   -((128 - w1)·a + w1·c) + mulhrs(a - c, 128·(w & 255)),   w1 = w >> 8,
//
// one multiply-add for the top bits of the weight and the rounding high
// multiply mulhrs(x, y) = (x·y + 2^14) >> 15 for the rest; after the
// vertical blend (v0 + mulhrs(v1 - v0, g)), mulhrs(v, -256) = (64 - v) >> 7
// is the byte, rounded. SSSE3, AVX2 and AVX-512 have both as one
// instruction; the plain loops write them out the same way, so every path
// gives the same bytes. The errors (weights rounded to 1/32768, two rounded
// products in units of 1/128) stay below 0.02 of a level before the final
// rounding, so a pixel is within 1 of the exact bilinear value. A lane costs
// four operations after its shuffle; lanes of +128·value would need a
// shift, two masks, a multiply-add and a shift before the same multiply and
// add, seven.
//
// The vector paths fuse the two passes: a band of output rows is drawn one
// block of columns at a time, the block's picture rows filtered into
// registers and blended straight into the frame, so that the block's shuffle
// tables and weights are loaded once per band and the filtered rows never
// leave the first-level cache. Zooming in, consecutive output rows mostly
// share their picture rows, so each picture row is filtered about once per
// frame. The plain loops (and the vector paths' fallback for a column map
// their shuffles cannot follow) filter whole rows into FilteredRow, two at a
// time.

namespace tovrin {
namespace {

int DetectVectorBytes() {
#if TOVRIN_PAN_ZOOM_X86
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    return 64;
  if (__builtin_cpu_supports("avx2")) return 32;
  if (__builtin_cpu_supports("ssse3")) return 16;
#endif
  return 0;
}

int& VectorSetting() {
  static int bytes = DetectVectorBytes();
  return bytes;
}

constexpr int32_t kOne = 32768;       // weight 1.0
constexpr int16_t kAMinusC = 0x01FF;  // byte weights: -1 for c (low byte), +1 for a (high)
constexpr int16_t kToByte = -256;     // mulhrs(v, -256) = (64 - v) >> 7
constexpr int32_t kPlainChunk = 16;   // components per step of the plain loops

// The rounding high multiply. The plain loops keep their values in 16 bits
// as the vector paths do, so that the compiler can vectorise them in 16-bit
// lanes. Without SSSE3 there is no such multiply; written as the rounding of
// a product p from its high and low halves, which SSE2 has,
// (p + 2^14) >> 15 = 2·(p >> 16) + (((p mod 2^16) >> 14) + 1) / 2,
// it stays in 16-bit lanes instead of widening to 32 bits (about half the
// time of the plain form).
inline int16_t MulHrs16(int16_t a, int16_t b) {
  const auto high = static_cast<int16_t>((a * b) >> 16);
  const auto low = static_cast<uint16_t>(a * b);
  return static_cast<int16_t>(2 * high + (((low >> 14) + 1) >> 1));
}

// The multiply-add's byte weights for a weight w: -w1 for the right
// neighbour (the low byte of a lane), -(128 - w1) for the left one.
inline int16_t PairWeights(int32_t w) {
  const int32_t w1 = w >> 8;
  return static_cast<int16_t>(((w1 - 128) & 0xFF) << 8 | (-w1 & 0xFF));
}

// The rest of a weight, as mulhrs takes it.
inline int16_t RestWeight(int32_t w) {
  return static_cast<int16_t>((w & 255) << 7);
}

// 0 for NaN and negatives, `hi` above it.
inline double ClampTo(double v, double hi) {
  return v > 0 ? (v < hi ? v : hi) : 0;
}

inline int16_t FilteredPlain(uint8_t a, uint8_t c, int16_t w) {
  const int16_t w1 = static_cast<int16_t>(w >> 8);
  const auto pair = static_cast<int16_t>((128 - w1) * a + w1 * c);  // at most 128·255
  return static_cast<int16_t>(MulHrs16(static_cast<int16_t>(a - c), RestWeight(w)) - pair);
}

// The plain loops go in chunks of a fixed count, so that the compiler
// vectorises them at -O2 (it does not when that would need a scalar
// remainder loop or a check that the rows do not overlap), and a scalar
// remainder of their own.
void FilterColumnsPlain(const uint8_t* __restrict a, const uint8_t* __restrict c,
                        const int16_t* __restrict w, int16_t* __restrict out, size_t n) {
  size_t k = 0;
  for (; k + kPlainChunk <= n; k += kPlainChunk)
    for (int32_t j = 0; j < kPlainChunk; ++j)
      out[k + j] = FilteredPlain(a[k + j], c[k + j], w[k + j]);
  for (; k < n; ++k) out[k] = FilteredPlain(a[k], c[k], w[k]);
}

// A blend lies between its two rows, in [-128·255, 0], and so its byte in
// [0, 255].
inline uint8_t BlendedPlain(int16_t h0, int16_t h1, int16_t g) {
  const auto v = static_cast<int16_t>(h0 + MulHrs16(static_cast<int16_t>(h1 - h0), g));
  return static_cast<uint8_t>(MulHrs16(v, kToByte));
}

void BlendRowsPlain(const int16_t* __restrict h0, const int16_t* __restrict h1, int16_t g,
                    uint8_t* __restrict out, size_t n) {
  size_t k = 0;
  for (; k + kPlainChunk <= n; k += kPlainChunk)
    for (int32_t j = 0; j < kPlainChunk; ++j) out[k + j] = BlendedPlain(h0[k + j], h1[k + j], g);
  for (; k < n; ++k) out[k] = BlendedPlain(h0[k], h1[k], g);
}

#if TOVRIN_PAN_ZOOM_X86
#define TOVRIN_SSSE3 __attribute__((target("ssse3")))
#define TOVRIN_AVX2 __attribute__((target("avx2")))
#define TOVRIN_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// 8 components of a picture row from the 16 bytes at `p`: one shuffle makes
// each component's lane its left neighbour a in the high byte and its right
// neighbour c in the low byte, then the filter above.
TOVRIN_SSSE3 inline __m128i FilterLanesSsse3(const uint8_t* p, __m128i mask, __m128i pairs,
                                             __m128i rest) {
  const __m128i q = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
  const __m128i aMinusC = _mm_maddubs_epi16(q, _mm_set1_epi16(kAMinusC));
  return _mm_add_epi16(_mm_maddubs_epi16(q, pairs), _mm_mulhrs_epi16(aMinusC, rest));
}

// Filtered lanes blended with the next row's and turned into bytes, one per
// lane. (With weight 0, `lower` is `upper` and the blend is `upper`.)
TOVRIN_SSSE3 inline __m128i BlendFilteredSsse3(__m128i upper, __m128i lower, __m128i vg) {
  upper = _mm_add_epi16(upper, _mm_mulhrs_epi16(_mm_sub_epi16(lower, upper), vg));
  return _mm_mulhrs_epi16(upper, _mm_set1_epi16(kToByte));
}

// The same for 16 components, each 16-byte half loaded where its 8
// components' neighbours begin.
TOVRIN_AVX2 inline __m256i FilterLanesAvx2(const uint8_t* row, const int32_t* loads, __m256i mask,
                                           __m256i pairs, __m256i rest) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + loads[0]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + loads[1])), 1);
  const __m256i q = _mm256_shuffle_epi8(v, mask);
  const __m256i aMinusC = _mm256_maddubs_epi16(q, _mm256_set1_epi16(kAMinusC));
  return _mm256_add_epi16(_mm256_maddubs_epi16(q, pairs), _mm256_mulhrs_epi16(aMinusC, rest));
}

TOVRIN_AVX2 inline __m256i BlendFilteredAvx2(__m256i upper, __m256i lower, __m256i vg) {
  upper = _mm256_add_epi16(upper, _mm256_mulhrs_epi16(_mm256_sub_epi16(lower, upper), vg));
  return _mm256_mulhrs_epi16(upper, _mm256_set1_epi16(kToByte));
}

// 32 components from the 64 bytes at `p`, with one byte permute.
// (The zero-masking permute with every lane kept avoids the compiler's
// maybe-uninitialised warning about the plain form's undefined source.)
TOVRIN_VBMI inline __m512i FilterBlockVbmi(const uint8_t* p, __m512i mask, __m512i pairs,
                                           __m512i rest) {
  const __m512i q = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, mask, _mm512_loadu_si512(p));
  const __m512i aMinusC = _mm512_maddubs_epi16(q, _mm512_set1_epi16(kAMinusC));
  return _mm512_add_epi16(_mm512_maddubs_epi16(q, pairs), _mm512_mulhrs_epi16(aMinusC, rest));
}

TOVRIN_VBMI inline __m512i BlendBlockVbmi(__m512i upper, __m512i lower, __m512i vg) {
  upper = _mm512_add_epi16(upper, _mm512_mulhrs_epi16(_mm512_sub_epi16(lower, upper), vg));
  return _mm512_mulhrs_epi16(upper, _mm512_set1_epi16(kToByte));
}
#endif

}  // namespace

PanZoomRenderer::Band PanZoomRenderer::BandFrom(int32_t first, int32_t most) const {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  Band band{};
  band.first = band.end = first;
  band.s0 = rowTaps_[first].index;
  while (band.end < h && band.end - first < most && rowTaps_[band.end].index - band.s0 < most)
    ++band.end;
  const Tap& last = rowTaps_[band.end - 1];
  band.rows = last.index + (last.weight ? 2 : 1) - band.s0;
  for (int32_t i = first; i < band.end; ++i) {
    const Tap& tap = rowTaps_[i];
    band.upper[i - first] = tap.index - band.s0;
    band.lower[i - first] = tap.index + (tap.weight ? 1 : 0) - band.s0;
  }
  return band;
}

#if TOVRIN_PAN_ZOOM_X86
// The fused passes: see the note at the top. A band takes at most kVbmiBand
// output rows, and fewer when their picture rows would not fit kVbmiBand + 1;
// the columns go two blocks at a time, so each output row gets whole 64-byte
// stores.
TOVRIN_VBMI void PanZoomRenderer::RenderBandsVbmi(const uint8_t* src, size_t srcStride,
                                                  uint8_t* dst, size_t dstStride, size_t rowBytes) {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  const size_t pairs = blockLoads_.size() / 2;
  alignas(64) uint8_t lowBytes[64];
  for (int j = 0; j < 64; ++j) lowBytes[j] = static_cast<uint8_t>(2 * j);
  const __m512i narrow = _mm512_load_si512(lowBytes);
  __m512i filtered[kVbmiBand + 1][2];
  __m512i weights[kVbmiBand];
  for (int32_t i0 = 0; i0 < h;) {
    const Band band = BandFrom(i0, kVbmiBand);
    const int32_t i1 = band.end, s0 = band.s0, rows = band.rows;
    for (int32_t i = i0; i < i1; ++i)
      weights[i - i0] = _mm512_set1_epi16(static_cast<int16_t>(rowTaps_[i].weight));
    for (size_t pair = 0; pair < pairs; ++pair) {
      for (size_t half = 0; half < 2; ++half) {
        const size_t b = 2 * pair + half;
        const __m512i mask = _mm512_loadu_si512(blockMasks_.data() + 64 * b);
        const __m512i pw = _mm512_loadu_si512(blockPairs_.data() + 32 * b);
        const __m512i rw = _mm512_loadu_si512(blockRest_.data() + 32 * b);
        const uint8_t* p = src + static_cast<size_t>(s0) * srcStride + blockLoads_[b];
        for (int32_t s = 0; s < rows; ++s, p += srcStride) {
          _mm_prefetch(reinterpret_cast<const char*>(p + 1024), _MM_HINT_T0);
          filtered[s][half] = FilterBlockVbmi(p, mask, pw, rw);
        }
      }
      uint8_t* out = dst + static_cast<size_t>(i0) * dstStride + 64 * pair;
      auto rowBytesAt = [&](int32_t i) TOVRIN_VBMI {
        const int32_t k = i - i0;
        const __m512i(&upper)[2] = filtered[band.upper[k]];
        const __m512i(&lower)[2] = filtered[band.lower[k]];
        const __m512i v0 = BlendBlockVbmi(upper[0], lower[0], weights[k]);
        const __m512i v1 = BlendBlockVbmi(upper[1], lower[1], weights[k]);
        return _mm512_permutex2var_epi8(v0, narrow, v1);
      };
      if (64 * pair + 64 <= rowBytes) {
        for (int32_t i = i0; i < i1; ++i, out += dstStride) _mm512_storeu_si512(out, rowBytesAt(i));
      } else {
        // The last pair's components beyond the row are not stored.
        const __mmask64 keep = (__mmask64{1} << (rowBytes - 64 * pair)) - 1;
        for (int32_t i = i0; i < i1; ++i, out += dstStride)
          _mm512_mask_storeu_epi8(out, keep, rowBytesAt(i));
      }
    }
    i0 = i1;
  }
}

// The same with 32-byte registers: 32 components at a time, the first and
// third 8 in one register and the second and fourth in another, so that the
// in-lane pack of the two gives the 32 output bytes in order.
TOVRIN_AVX2 void PanZoomRenderer::RenderBandsAvx2(const uint8_t* src, size_t srcStride,
                                                  uint8_t* dst, size_t dstStride, size_t rowBytes) {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  const size_t groups = blockLoads_.size() / 4;
  // A strip of groups at a time: each output row then gets whole cache
  // lines of stores in a row, and the row's bookkeeping serves them all.
  constexpr size_t kStrip = 4;
  __m256i filtered[kBand + 1][2 * kStrip];
  __m256i weights[kBand];
  for (int32_t i0 = 0; i0 < h;) {
    const Band band = BandFrom(i0, kBand);
    for (int32_t i = i0; i < band.end; ++i)
      weights[i - i0] = _mm256_set1_epi16(static_cast<int16_t>(rowTaps_[i].weight));
    for (size_t g0 = 0; g0 < groups; g0 += kStrip) {
      const size_t strip = std::min(kStrip, groups - g0);
      for (size_t j = 0; j < strip; ++j) {
        const size_t group = g0 + j;
        const int32_t* loads = &blockLoads_[4 * group];
        const auto* masks = reinterpret_cast<const __m256i*>(&blockMasks_[64 * group]);
        const auto* pw = reinterpret_cast<const __m256i*>(&blockPairs_[32 * group]);
        const auto* rw = reinterpret_cast<const __m256i*>(&blockRest_[32 * group]);
        const __m256i maskX = _mm256_loadu_si256(masks), maskY = _mm256_loadu_si256(masks + 1);
        const __m256i pairsX = _mm256_loadu_si256(pw), pairsY = _mm256_loadu_si256(pw + 1);
        const __m256i restX = _mm256_loadu_si256(rw), restY = _mm256_loadu_si256(rw + 1);
        const uint8_t* p = src + static_cast<size_t>(band.s0) * srcStride;
        for (int32_t s = 0; s < band.rows; ++s, p += srcStride) {
          _mm_prefetch(reinterpret_cast<const char*>(p + loads[3] + 1024), _MM_HINT_T0);
          filtered[s][2 * j] = FilterLanesAvx2(p, loads, maskX, pairsX, restX);
          filtered[s][2 * j + 1] = FilterLanesAvx2(p, loads + 2, maskY, pairsY, restY);
        }
      }
      // The groups wholly inside the row, and the last one's components
      // that are.
      const size_t whole = std::min(strip, rowBytes / 32 - g0);
      const size_t rest = whole < strip ? rowBytes - 32 * (g0 + whole) : 0;
      uint8_t* out = dst + static_cast<size_t>(i0) * dstStride + 32 * g0;
      for (int32_t k = 0; k < band.end - i0; ++k, out += dstStride) {
        const __m256i* upper = filtered[band.upper[k]];
        const __m256i* lower = filtered[band.lower[k]];
        auto bytesOf = [&](size_t j) TOVRIN_AVX2 {
          return _mm256_packus_epi16(
              BlendFilteredAvx2(upper[2 * j], lower[2 * j], weights[k]),
              BlendFilteredAvx2(upper[2 * j + 1], lower[2 * j + 1], weights[k]));
        };
        for (size_t j = 0; j < whole; ++j)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), bytesOf(j));
        if (rest) {
          alignas(32) uint8_t last[32];
          _mm256_store_si256(reinterpret_cast<__m256i*>(last), bytesOf(whole));
          std::memcpy(out + 32 * whole, last, rest);
        }
      }
    }
    i0 = band.end;
  }
}

// The same with 16-byte registers, from the 32-byte path's tables: 16
// components at a time, the first (or third) 8 of a group in one register
// and the second (or fourth) in the other, a strip of four such halves at a
// time.
TOVRIN_SSSE3 void PanZoomRenderer::RenderBandsSsse3(const uint8_t* src, size_t srcStride,
                                                    uint8_t* dst, size_t dstStride,
                                                    size_t rowBytes) {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  const size_t halves = (rowBytes + 15) / 16;
  constexpr size_t kStrip = 4;
  __m128i filtered[kBand + 1][2 * kStrip];
  __m128i weights[kBand];
  for (int32_t i0 = 0; i0 < h;) {
    const Band band = BandFrom(i0, kBand);
    for (int32_t i = i0; i < band.end; ++i)
      weights[i - i0] = _mm_set1_epi16(static_cast<int16_t>(rowTaps_[i].weight));
    for (size_t h0 = 0; h0 < halves; h0 += kStrip) {
      const size_t strip = std::min(kStrip, halves - h0);
      for (size_t j = 0; j < strip; ++j) {
        // The slots of the group's eighths 2e and 2e + 1 (see BuildBlocks).
        const size_t half = h0 + j;
        const size_t x = 4 * (half / 2) + half % 2, y = x + 2;
        auto table = [](const auto& v, size_t slot) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data()) + slot);
        };
        const __m128i maskX = table(blockMasks_, x), maskY = table(blockMasks_, y);
        const __m128i pairsX = table(blockPairs_, x), pairsY = table(blockPairs_, y);
        const __m128i restX = table(blockRest_, x), restY = table(blockRest_, y);
        const uint8_t* p = src + static_cast<size_t>(band.s0) * srcStride;
        const int32_t loadX = blockLoads_[x], loadY = blockLoads_[y];
        for (int32_t s = 0; s < band.rows; ++s, p += srcStride) {
          if (j % 2 == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + loadY + 1024), _MM_HINT_T0);
          filtered[s][2 * j] = FilterLanesSsse3(p + loadX, maskX, pairsX, restX);
          filtered[s][2 * j + 1] = FilterLanesSsse3(p + loadY, maskY, pairsY, restY);
        }
      }
      const size_t whole = std::min(strip, rowBytes / 16 - h0);
      const size_t rest = whole < strip ? rowBytes - 16 * (h0 + whole) : 0;
      uint8_t* out = dst + static_cast<size_t>(i0) * dstStride + 16 * h0;
      for (int32_t k = 0; k < band.end - i0; ++k, out += dstStride) {
        const __m128i* upper = filtered[band.upper[k]];
        const __m128i* lower = filtered[band.lower[k]];
        auto bytesOf = [&](size_t j) TOVRIN_SSSE3 {
          return _mm_packus_epi16(
              BlendFilteredSsse3(upper[2 * j], lower[2 * j], weights[k]),
              BlendFilteredSsse3(upper[2 * j + 1], lower[2 * j + 1], weights[k]));
        };
        for (size_t j = 0; j < whole; ++j)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), bytesOf(j));
        if (rest) {
          alignas(16) uint8_t last[16];
          _mm_store_si128(reinterpret_cast<__m128i*>(last), bytesOf(whole));
          std::memcpy(out + 16 * whole, last, rest);
        }
      }
    }
    i0 = band.end;
  }
}
#endif

int PanZoomVectorBytes() {
  return VectorSetting();
}

bool ForcePanZoomVectorBytes(int bytes) {
  if (bytes != 0 && bytes != 16 && bytes != 32 && bytes != 64) return false;
  if (bytes > DetectVectorBytes()) return false;
  VectorSetting() = bytes;
  return true;
}

uint64_t PanZoomRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double PanZoomRandom::Uniform() {
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

double PanZoomEase(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  return t * t * (3 - 2 * t);
}

PanZoomPlan PanZoomPlan::Choose(const Rect& area, int64_t durationMs, PanZoomRandom& rng) {
  PanZoomPlan plan;
  plan.area = area;
  plan.durationMs = durationMs;
  plan.endScale = kMinScale + (kMaxScale - kMinScale) * rng.Uniform();
  plan.fixX = std::max(area.Width(), 0) * rng.Uniform();
  plan.fixY = std::max(area.Height(), 0) * rng.Uniform();
  return plan;
}

double PanZoomPlan::ProgressAt(int64_t elapsedMs) const {
  if (durationMs <= 0) return 0;
  return ClampTo(static_cast<double>(elapsedMs) / static_cast<double>(durationMs), 1);
}

double PanZoomPlan::ScaleAt(double t) const {
  const double scale = std::isfinite(endScale) && endScale > 1 ? endScale : 1;
  return 1 / (1 - (1 - 1 / scale) * PanZoomEase(t));
}

PanZoomPlan::Window PanZoomPlan::VisibleAt(double t) const {
  const double w = std::max(area.Width(), 0), h = std::max(area.Height(), 0);
  // The window's size is the picture's divided by the scale; 1/scale moves
  // linearly with the eased progress, so size and centre move at one pace.
  const double inverse = 1 / ScaleAt(t);
  const double shrink = 1 - inverse;
  return {ClampTo(fixX, w) * shrink, ClampTo(fixY, h) * shrink, w * inverse, h * inverse};
}

PanZoomRenderer::Tap PanZoomRenderer::TapAt(int32_t i, int32_t n, double start, double span) {
  const double u = ClampTo(start + (i + 0.5) * span / n - 0.5, n - 1);
  Tap tap{static_cast<int32_t>(u), 0};
  tap.weight = static_cast<int32_t>((u - tap.index) * kOne + 0.5);
  if (tap.weight == kOne) {  // rounds up to the next pixel, which exists since u <= n - 1
    ++tap.index;
    tap.weight = 0;
  }
  return tap;
}

void PanZoomRenderer::FilterRow(const uint8_t* srcRow, int32_t sourceRow, FilteredRow& out) {
  const size_t n = 3 * offsets_.size();
  out.source = sourceRow;
  gather_->Run(left_.data(), srcRow);
  gather_->Run(right_.data(), srcRow + 3);
  // The right neighbours of the last pixel lie beyond the picture (the
  // bitmap's padding and slack, or the next pixels of a larger one); their
  // weight is 0, which leaves the left neighbour alone.
  out.values.resize(n);
  FilterColumnsPlain(left_.data(), right_.data(), weightsX_.data(), out.values.data(), n);
}

// The shuffle tables of the vector paths, or none when a block's neighbours
// do not fit its loads (never for scales of 1 and more, where 8 components
// span at most 4 pixels and the right neighbour of the last).
void PanZoomRenderer::BuildBlocks() {
  blockBytes_ = 0;
  const int vector = VectorSetting();
  if (vector != 64 && vector != 32 && vector != 16) return;
  const size_t n = 3 * offsets_.size();
  // Per block of components: where its load starts in the row, its shuffle
  // indices (the right neighbour for the low byte of a lane, the left one
  // for the high byte) and its weights. Components beyond the row read
  // the block's first bytes and weigh nothing.
  auto fill = [&](size_t slot, size_t first, size_t count, int32_t window) {
    const int32_t load = offsets_[std::min(first, n - 1) / 3];
    for (size_t k = 0; k < count; ++k) {
      int32_t left = 0, w = 0;
      if (first + k < n) {
        left = offsets_[(first + k) / 3] + static_cast<int32_t>((first + k) % 3) - load;
        w = weightsX_[first + k];
      }
      if (left + 3 >= window) return false;
      blockMasks_[2 * (count * slot + k)] = static_cast<uint8_t>(left + 3);
      blockMasks_[2 * (count * slot + k) + 1] = static_cast<uint8_t>(left);
      blockPairs_[count * slot + k] = PairWeights(w);
      blockRest_[count * slot + k] = RestWeight(w);
    }
    blockLoads_[slot] = load;
    return true;
  };
  if (vector == 64) {
    // Blocks of 32 components, in pairs; an odd one out is followed by one
    // that is not stored.
    const size_t blocks = 2 * ((n + 63) / 64);
    blockLoads_.resize(blocks);
    blockMasks_.resize(64 * blocks);
    blockPairs_.resize(32 * blocks);
    blockRest_.resize(32 * blocks);
    for (size_t b = 0; b < blocks; ++b)
      if (!fill(b, 32 * b, 32, 64)) return;
    blockBytes_ = 64;
    return;
  }
  // 32 and 16 bytes: per group of 32 components, four 16-byte loads of 8
  // components each, in the order of the 32-byte path's two registers: the
  // first and third 8, then the second and fourth.
  const size_t groups = (n + 31) / 32;
  blockLoads_.resize(4 * groups);
  blockMasks_.resize(64 * groups);
  blockPairs_.resize(32 * groups);
  blockRest_.resize(32 * groups);
  for (size_t g = 0; g < groups; ++g) {
    for (size_t eighth = 0; eighth < 4; ++eighth) {
      const size_t slot = 4 * g + 2 * (eighth % 2) + eighth / 2;
      if (!fill(slot, 32 * g + 8 * eighth, 8, 16)) return;
    }
  }
  blockBytes_ = vector;
}

PanZoomRenderer::FilteredRow& PanZoomRenderer::RowFor(const uint8_t* srcBase, size_t stride,
                                                      int32_t sourceRow, const FilteredRow* keep) {
  for (FilteredRow& r : rows_)
    if (r.source == sourceRow) return r;
  // Rows come in increasing order: the one to replace is the older one, and
  // never the row the caller still needs.
  FilteredRow* slot = rows_[0].source <= rows_[1].source ? &rows_[0] : &rows_[1];
  if (slot == keep) slot = slot == &rows_[0] ? &rows_[1] : &rows_[0];
  FilterRow(srcBase + static_cast<size_t>(sourceRow) * stride, sourceRow, *slot);
  return *slot;
}

bool PanZoomRenderer::Render(Bitmap& frame, const Bitmap& src, const Rect& from,
                             const PanZoomPlan& plan, double t) {
  const Rect& area = plan.area;
  if (area.IsEmpty() || area.Intersect(frame.Bounds()) != area ||
      from.Intersect(src.Bounds()) != from || from.Width() != area.Width() ||
      from.Height() != area.Height() || &src == &frame) {
    return false;
  }
  const int32_t w = area.Width(), h = area.Height();
  const size_t rowBytes = 3 * static_cast<size_t>(w);
  const uint8_t* srcBase = src.Row(from.top) + 3 * static_cast<size_t>(from.left);
  auto frameRow = [&](int32_t i) {
    return frame.Row(area.top + i) + 3 * static_cast<size_t>(area.left);
  };

  const PanZoomPlan::Window win = plan.VisibleAt(t);
  if (win.left == 0 && win.top == 0 && win.width == w && win.height == h) {
    for (int32_t i = 0; i < h; ++i) std::memcpy(frameRow(i), srcBase + i * src.Stride(), rowBytes);
    return true;
  }

  offsets_.resize(static_cast<size_t>(w));
  weightsX_.resize(rowBytes);
  for (int32_t j = 0; j < w; ++j) {
    const Tap tap = TapAt(j, w, win.left, win.width);
    offsets_[j] = 3 * tap.index;
    for (int c = 0; c < 3; ++c) weightsX_[3 * j + c] = static_cast<int16_t>(tap.weight);
  }
  BuildBlocks();
  rowTaps_.resize(static_cast<size_t>(h));
  for (int32_t i = 0; i < h; ++i) rowTaps_[i] = TapAt(i, h, win.top, win.height);
#if TOVRIN_PAN_ZOOM_X86
  switch (blockBytes_) {
    case 64:
      RenderBandsVbmi(srcBase, src.Stride(), frameRow(0), frame.Stride(), rowBytes);
      return true;
    case 32:
      RenderBandsAvx2(srcBase, src.Stride(), frameRow(0), frame.Stride(), rowBytes);
      return true;
    case 16:
      RenderBandsSsse3(srcBase, src.Stride(), frameRow(0), frame.Stride(), rowBytes);
      return true;
  }
#endif
  gather_ = ColumnGather::FromLine(offsets_);
  left_.resize(rowBytes + ColumnGather::kSlack);
  right_.resize(rowBytes + ColumnGather::kSlack);
  for (FilteredRow& r : rows_) r.source = -1;

  for (int32_t i = 0; i < h; ++i) {
    const Tap tap = rowTaps_[i];
    const FilteredRow& upper = RowFor(srcBase, src.Stride(), tap.index, nullptr);
    const FilteredRow* lower =
        tap.weight ? &RowFor(srcBase, src.Stride(), tap.index + 1, &upper) : &upper;
    BlendRowsPlain(upper.values.data(), lower->values.data(), static_cast<int16_t>(tap.weight),
                   frameRow(i), rowBytes);
  }
  return true;
}

double PanZoomShift(const PanZoomPlan::Window& a, const PanZoomPlan::Window& b, int32_t areaWidth,
                    int32_t areaHeight) {
  // Along one axis the picture point under screen offset s (0..size) is
  // start + s * extent / size: its change is largest at one of the two ends.
  const auto axis = [](double startA, double extentA, double startB, double extentB, int32_t size) {
    if (size <= 0 || !(extentA > 0) || !(extentB > 0)) return 0.0;
    const double d0 = std::fabs(startB - startA);
    const double d1 = std::fabs(startB + extentB - (startA + extentA));
    // Picture pixels to screen pixels, at the larger of the two zooms.
    return std::max(d0, d1) * size / std::min(extentA, extentB);
  };
  return std::max(axis(a.left, a.width, b.left, b.width, areaWidth),
                  axis(a.top, a.height, b.top, b.height, areaHeight));
}

}  // namespace tovrin
