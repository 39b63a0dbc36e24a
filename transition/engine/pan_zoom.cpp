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
// resampled horizontally into 16-bit components as 128·value + 64 (each
// neighbour widened so, then blended with per-column weights of 15 bits); an
// output row blends two such rows with one weight, and its bytes are the
// blends shifted down by 7: the 64 carried through both blends (a blend
// keeps a constant) rounds them. Zooming in, consecutive output rows mostly
// share their picture rows, so each picture row is filtered about once per
// frame. The blends use the rounding high multiply (a·b + 2^14) >> 15 that
// SSSE3/AVX2/AVX-512 offer as one instruction, written out the same way in
// the plain loops, so every path gives the same bytes. The errors (weights
// rounded to 1/32768, two rounded products in units of 1/128) stay below
// 0.02 of a level before the final rounding, so a pixel is within 1 of the
// exact bilinear value.
//
// The vector paths (AVX-512 and AVX2) fuse the two passes: a band of output
// rows is drawn one block of columns at a time, the block's picture rows
// filtered into registers and blended straight into the frame, so that the
// block's shuffle tables and weights are loaded once per band and the
// filtered rows never leave the first-level cache. Unfused, those tables and
// rows passed through the second-level cache for every row; fused, a
// 1920×1080 frame takes about two thirds of the time on either path. The
// plain loops (and the vector paths' fallback for a column map their
// shuffles cannot follow) filter whole rows into FilteredRow.

namespace tovrin {
namespace {

int DetectVectorBytes() {
#if TOVRIN_PAN_ZOOM_X86
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    return 64;
  if (__builtin_cpu_supports("avx2")) return 32;
#endif
  return 0;
}

int& VectorSetting() {
  static int bytes = DetectVectorBytes();
  return bytes;
}

constexpr int32_t kOne = 32768;  // weight 1.0
constexpr int16_t kBias = 64;    // half a level in units of 1/128: rounds the final shift
constexpr int32_t kPrefetchAhead = 4096;

inline int32_t MulHrs(int32_t a, int32_t b) {
  return (a * b + 0x4000) >> 15;
}

// A component as the filters weigh it.
inline int32_t Widened(uint8_t v) {
  return (v << 7) + kBias;
}

// 0 for NaN and negatives, `hi` above it.
inline double ClampTo(double v, double hi) {
  return v > 0 ? (v < hi ? v : hi) : 0;
}

void BlendColumnsPlain(const uint8_t* a, const uint8_t* b, const int16_t* w, int16_t* out,
                       size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const int32_t left = Widened(a[k]);
    out[k] = static_cast<int16_t>(left + MulHrs(Widened(b[k]) - left, w[k]));
  }
}

// The blends stay between their two rows, so they lie in [64, 255·128 + 64]
// and shift down to a byte as they are.
void BlendRowsPlain(const int16_t* h0, const int16_t* h1, int32_t g, uint8_t* out, size_t n) {
  for (size_t k = 0; k < n; ++k)
    out[k] = static_cast<uint8_t>((h0[k] + MulHrs(h1[k] - h0[k], g)) >> 7);
}

void OneRowPlain(const int16_t* h0, uint8_t* out, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(h0[k] >> 7);
}

#if TOVRIN_PAN_ZOOM_X86
__attribute__((target("avx2"))) inline __m256i WidenedAvx2(const uint8_t* p) {
  const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_add_epi16(_mm256_slli_epi16(v, 7), _mm256_set1_epi16(kBias));
}

__attribute__((target("avx2"))) void BlendColumnsAvx2(const uint8_t* a, const uint8_t* b,
                                                      const int16_t* w, int16_t* out, size_t n) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256i va = WidenedAvx2(a + k), vb = WidenedAvx2(b + k);
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k));
    const __m256i h = _mm256_add_epi16(va, _mm256_mulhrs_epi16(_mm256_sub_epi16(vb, va), vw));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), h);
  }
  BlendColumnsPlain(a + k, b + k, w + k, out + k, n - k);
}

// 16 components of two filtered rows blended and shifted down, one per lane.
__attribute__((target("avx2"))) inline __m256i BlendLanesAvx2(const int16_t* h0, const int16_t* h1,
                                                              __m256i g) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1));
  return _mm256_srli_epi16(_mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), g)), 7);
}

__attribute__((target("avx2"))) void BlendRowsAvx2(const int16_t* h0, const int16_t* h1, int32_t g,
                                                   uint8_t* out, size_t n) {
  const __m256i vg = _mm256_set1_epi16(static_cast<int16_t>(g));
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __builtin_prefetch(out + k + kPrefetchAhead, 1);
    const __m256i p = _mm256_packus_epi16(BlendLanesAvx2(h0 + k, h1 + k, vg),
                                          BlendLanesAvx2(h0 + k + 16, h1 + k + 16, vg));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permute4x64_epi64(p, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  BlendRowsPlain(h0 + k, h1 + k, g, out + k, n - k);
}

__attribute__((target("avx2"))) void OneRowAvx2(const int16_t* h0, uint8_t* out, size_t n) {
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k + 16));
    const __m256i p = _mm256_packus_epi16(_mm256_srli_epi16(a0, 7), _mm256_srli_epi16(a1, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permute4x64_epi64(p, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  OneRowPlain(h0 + k, out + k, n - k);
}

#define TOVRIN_AVX2 __attribute__((target("avx2")))

// 16 components of a picture row as the 32-byte path filters them: each
// 16-byte half loads the row where its 8 components' neighbours begin, and
// one shuffle makes each component's lane its left neighbour `a` in the high
// byte and its right neighbour `c` in the low byte; then as FilterBlockVbmi
// does (below), 128·a + 64 from a shift and masks and c - a from a
// multiply-add.
TOVRIN_AVX2 inline __m256i FilterLanesAvx2(const uint8_t* row, const int32_t* loads, __m256i mask,
                                           __m256i w) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + loads[0]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + loads[1])), 1);
  const __m256i q = _mm256_shuffle_epi8(v, mask);
  const __m256i a =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(q, 1), _mm256_set1_epi16(0x7F80)),
                      _mm256_set1_epi16(kBias));
  const __m256i d = _mm256_slli_epi16(
      _mm256_maddubs_epi16(q, _mm256_set1_epi16(static_cast<int16_t>(0xFF01))), 7);
  return _mm256_add_epi16(a, _mm256_mulhrs_epi16(d, w));
}

// Filtered lanes blended with the next row's and shifted down to bytes.
TOVRIN_AVX2 inline __m256i BlendFilteredAvx2(__m256i upper, __m256i lower, int32_t g, __m256i vg) {
  if (g) upper = _mm256_add_epi16(upper, _mm256_mulhrs_epi16(_mm256_sub_epi16(lower, upper), vg));
  return _mm256_srli_epi16(upper, 7);
}

#define TOVRIN_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// One block of 32 components of a picture row, from its 64 bytes at `p`:
// one byte permute makes each component's lane its left neighbour `a` in the
// high byte and its right neighbour `c` in the low byte. A shift and a mask
// give 128·a + 64 (the ternary logic is (x & B) | C), and a multiply-add of
// the two bytes by -1 and +1 gives c - a, so the lane is never widened by
// a shuffle: shuffles are what this loop runs short of first (a second
// permute per block costs more than these three operations).
// (The zero-masking permute with every lane kept avoids the compiler's
// maybe-uninitialised warning about the plain form's undefined source.)
TOVRIN_VBMI inline __m512i FilterBlockVbmi(const uint8_t* p, __m512i mask, __m512i w) {
  const __m512i high = _mm512_set1_epi16(0x7F80), bias = _mm512_set1_epi16(kBias);
  const __m512i minusPlus = _mm512_set1_epi16(static_cast<int16_t>(0xFF01));
  const __m512i q = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, mask, _mm512_loadu_si512(p));
  const __m512i a = _mm512_ternarylogic_epi32(_mm512_srli_epi16(q, 1), high, bias, 0xEA);
  const __m512i d = _mm512_slli_epi16(_mm512_maddubs_epi16(q, minusPlus), 7);
  return _mm512_add_epi16(a, _mm512_mulhrs_epi16(d, w));
}

// A filtered block blended with the next row's and shifted down to bytes,
// one per lane.
TOVRIN_VBMI inline __m512i BlendBlockVbmi(__m512i upper, __m512i lower, int32_t g, __m512i vg) {
  if (g) upper = _mm512_add_epi16(upper, _mm512_mulhrs_epi16(_mm512_sub_epi16(lower, upper), vg));
  return _mm512_srli_epi16(upper, 7);
}

}  // namespace

PanZoomRenderer::Band PanZoomRenderer::BandFrom(int32_t first, int32_t most) const {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  Band band{first, first, rowTaps_[first].index, 0};
  while (band.end < h && band.end - first < most && rowTaps_[band.end].index - band.s0 < most)
    ++band.end;
  const Tap& last = rowTaps_[band.end - 1];
  band.rows = last.index + (last.weight ? 2 : 1) - band.s0;
  return band;
}

// The fused passes: see the note at the top. A band takes at most kBand
// output rows, and fewer when their picture rows would not fit kBand + 1;
// the columns go two blocks at a time, so each output row gets whole 64-byte
// stores.
TOVRIN_VBMI void PanZoomRenderer::RenderBandsVbmi(const uint8_t* src, size_t srcStride,
                                                  uint8_t* dst, size_t dstStride, size_t rowBytes) {
  const int32_t h = static_cast<int32_t>(rowTaps_.size());
  const size_t pairs = blockLoads_.size() / 2;
  alignas(64) uint8_t lowBytes[64];
  for (int j = 0; j < 64; ++j) lowBytes[j] = static_cast<uint8_t>(2 * j);
  const __m512i narrow = _mm512_load_si512(lowBytes);
  __m512i filtered[kBand + 1][2];
  __m512i weights[kBand];
  for (int32_t i0 = 0; i0 < h;) {
    const Band band = BandFrom(i0, kBand);
    const int32_t i1 = band.end, s0 = band.s0, rows = band.rows;
    for (int32_t i = i0; i < i1; ++i)
      weights[i - i0] = _mm512_set1_epi16(static_cast<int16_t>(rowTaps_[i].weight));
    for (size_t pair = 0; pair < pairs; ++pair) {
      for (size_t half = 0; half < 2; ++half) {
        const size_t b = 2 * pair + half;
        const __m512i mask = _mm512_loadu_si512(blockMasks_.data() + 64 * b);
        const __m512i w = _mm512_loadu_si512(weightsX_.data() + 32 * b);
        const uint8_t* p = src + static_cast<size_t>(s0) * srcStride + blockLoads_[b];
        for (int32_t s = 0; s < rows; ++s, p += srcStride) {
          _mm_prefetch(reinterpret_cast<const char*>(p + 1024), _MM_HINT_T0);
          filtered[s][half] = FilterBlockVbmi(p, mask, w);
        }
      }
      uint8_t* out = dst + static_cast<size_t>(i0) * dstStride + 64 * pair;
      auto rowBytesAt = [&](int32_t i) TOVRIN_VBMI {
        const Tap& tap = rowTaps_[i];
        const __m512i(&upper)[2] = filtered[tap.index - s0];
        const __m512i(&lower)[2] = filtered[tap.index + (tap.weight ? 1 : 0) - s0];
        const __m512i v0 = BlendBlockVbmi(upper[0], lower[0], tap.weight, weights[i - i0]);
        const __m512i v1 = BlendBlockVbmi(upper[1], lower[1], tap.weight, weights[i - i0]);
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
  __m256i filtered[kBand + 1][2];
  __m256i weights[kBand];
  for (int32_t i0 = 0; i0 < h;) {
    const Band band = BandFrom(i0, kBand);
    for (int32_t i = i0; i < band.end; ++i)
      weights[i - i0] = _mm256_set1_epi16(static_cast<int16_t>(rowTaps_[i].weight));
    for (size_t group = 0; group < groups; ++group) {
      const int32_t* loads = &blockLoads_[4 * group];
      const auto* masks = reinterpret_cast<const __m256i*>(&blockMasks_[64 * group]);
      const auto* w = reinterpret_cast<const __m256i*>(&blockWeights_[32 * group]);
      const __m256i maskX = _mm256_loadu_si256(masks), maskY = _mm256_loadu_si256(masks + 1);
      const __m256i wX = _mm256_loadu_si256(w), wY = _mm256_loadu_si256(w + 1);
      const uint8_t* p = src + static_cast<size_t>(band.s0) * srcStride;
      for (int32_t s = 0; s < band.rows; ++s, p += srcStride) {
        _mm_prefetch(reinterpret_cast<const char*>(p + loads[3] + 1024), _MM_HINT_T0);
        filtered[s][0] = FilterLanesAvx2(p, loads, maskX, wX);
        filtered[s][1] = FilterLanesAvx2(p, loads + 2, maskY, wY);
      }
      uint8_t* out = dst + static_cast<size_t>(i0) * dstStride + 32 * group;
      auto rowBytesAt = [&](int32_t i) TOVRIN_AVX2 {
        const Tap& tap = rowTaps_[i];
        const __m256i(&upper)[2] = filtered[tap.index - band.s0];
        const __m256i(&lower)[2] = filtered[tap.index + (tap.weight ? 1 : 0) - band.s0];
        return _mm256_packus_epi16(
            BlendFilteredAvx2(upper[0], lower[0], tap.weight, weights[i - i0]),
            BlendFilteredAvx2(upper[1], lower[1], tap.weight, weights[i - i0]));
      };
      if (32 * group + 32 <= rowBytes) {
        for (int32_t i = i0; i < band.end; ++i, out += dstStride)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), rowBytesAt(i));
      } else {
        // The last group's components beyond the row are not stored.
        alignas(32) uint8_t last[32];
        for (int32_t i = i0; i < band.end; ++i, out += dstStride) {
          _mm256_store_si256(reinterpret_cast<__m256i*>(last), rowBytesAt(i));
          std::memcpy(out, last, rowBytes - 32 * group);
        }
      }
    }
    i0 = band.end;
  }
}
#endif

namespace {

void BlendColumns(const uint8_t* a, const uint8_t* b, const int16_t* w, int16_t* out, size_t n) {
#if TOVRIN_PAN_ZOOM_X86
  if (VectorSetting() >= 32) return BlendColumnsAvx2(a, b, w, out, n);
#endif
  BlendColumnsPlain(a, b, w, out, n);
}

void BlendRows(const int16_t* h0, const int16_t* h1, int32_t g, uint8_t* out, size_t n) {
#if TOVRIN_PAN_ZOOM_X86
  if (VectorSetting() >= 32) {
    if (g == 0) return OneRowAvx2(h0, out, n);
    return BlendRowsAvx2(h0, h1, g, out, n);
  }
#endif
  if (g == 0) return OneRowPlain(h0, out, n);
  BlendRowsPlain(h0, h1, g, out, n);
}

}  // namespace

int PanZoomVectorBytes() {
  return VectorSetting();
}

bool ForcePanZoomVectorBytes(int bytes) {
  if (bytes != 0 && bytes != 32 && bytes != 64) return false;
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
  // weight is 0, and the rounding multiply of anything by 0 is exactly 0.
  out.values.resize(n);
  BlendColumns(left_.data(), right_.data(), weightsX_.data(), out.values.data(), n);
}

// The permute tables of the vector paths, or none when a block's neighbours
// do not fit its loads (never for scales of 1 and more, where 32 components
// span at most 12 pixels and their right neighbours).
void PanZoomRenderer::BuildBlocks() {
  blockComponents_ = 0;
  const int vector = VectorSetting();
  if (vector != 64 && vector != 32) return;
  const size_t n = 3 * offsets_.size();
  auto leftOf = [&](size_t k, int32_t load) {
    return k < n ? offsets_[k / 3] + static_cast<int32_t>(k % 3) - load : 0;
  };
  if (vector == 64) {
    // Per block, 64 indices: for each component, its right neighbour for
    // the low byte of its lane and its left neighbour for the high byte.
    // The blocks go in pairs; an odd one out is followed by one that reads
    // where it does and weighs nothing.
    const size_t blocks = 2 * ((n + 63) / 64);
    weightsX_.resize(32 * blocks, 0);
    blockLoads_.resize(blocks);
    blockMasks_.resize(64 * blocks);
    for (size_t b = 0; b < blocks; ++b) {
      const int32_t load = offsets_[std::min(32 * b, n - 1) / 3];
      uint8_t* mask = &blockMasks_[64 * b];
      for (size_t k = 0; k < 32; ++k) {
        const int32_t left = leftOf(32 * b + k, load);
        if (left + 3 >= 64) return;
        mask[2 * k] = static_cast<uint8_t>(left + 3);
        mask[2 * k + 1] = static_cast<uint8_t>(left);
      }
      blockLoads_[b] = load;
    }
    blockComponents_ = 32;
    return;
  }
  // 32 bytes: per group of 32 components, four 16-byte loads of 8
  // components each, their shuffle indices (the right neighbour for the low
  // byte of a lane, the left one for the high byte) and weights, in the
  // order of the two registers: the first and third 8, then the second and
  // fourth.
  const size_t groups = (n + 31) / 32;
  blockLoads_.resize(4 * groups);
  blockMasks_.resize(64 * groups);
  blockWeights_.assign(32 * groups, 0);
  for (size_t g = 0; g < groups; ++g) {
    for (size_t eighth = 0; eighth < 4; ++eighth) {
      const size_t first = 32 * g + 8 * eighth;
      const size_t slot = 4 * g + 2 * (eighth % 2) + eighth / 2;
      const int32_t load = offsets_[std::min(first, n - 1) / 3];
      for (size_t k = 0; k < 8; ++k) {
        const int32_t left = leftOf(first + k, load);
        if (left + 3 >= 16) return;
        blockMasks_[16 * slot + 2 * k] = static_cast<uint8_t>(left + 3);
        blockMasks_[16 * slot + 2 * k + 1] = static_cast<uint8_t>(left);
        if (first + k < n) blockWeights_[8 * slot + k] = weightsX_[first + k];
      }
      blockLoads_[slot] = load;
    }
  }
  blockComponents_ = 16;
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
  if (blockComponents_ == 32) {
    RenderBandsVbmi(srcBase, src.Stride(), frameRow(0), frame.Stride(), rowBytes);
    return true;
  }
  if (blockComponents_ == 16) {
    RenderBandsAvx2(srcBase, src.Stride(), frameRow(0), frame.Stride(), rowBytes);
    return true;
  }
#endif
  if (blockComponents_ == 0) {
    gather_ = ColumnGather::FromLine(offsets_);
    left_.resize(rowBytes + ColumnGather::kSlack);
    right_.resize(rowBytes + ColumnGather::kSlack);
  }
  for (FilteredRow& r : rows_) r.source = -1;

  for (int32_t i = 0; i < h; ++i) {
    const Tap tap = rowTaps_[i];
    const FilteredRow& upper = RowFor(srcBase, src.Stride(), tap.index, nullptr);
    const FilteredRow* lower =
        tap.weight ? &RowFor(srcBase, src.Stride(), tap.index + 1, &upper) : &upper;
    BlendRows(upper.values.data(), lower->values.data(), tap.weight, frameRow(i), rowBytes);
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
