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
// resampled horizontally into 16-bit components scaled by 128 (the two
// neighbours gathered with the engine's row gather, then blended with
// per-column weights of 15 bits); an output row blends two such rows with one
// weight. Zooming in, consecutive output rows mostly share their picture rows,
// so each picture row is filtered about once per frame. The blends use the
// rounding high multiply (a·b + 2^14) >> 15 that SSSE3/AVX2 offer as one
// instruction, written out the same way in the plain loops, so every path
// gives the same bytes. The errors (weights rounded to 1/32768, two rounded
// products in units of 1/128) stay below 0.02 of a level before the final
// rounding, so a pixel is within 1 of the exact bilinear value.

namespace tovrin {
namespace {

int DetectVectorBytes() {
#if TOVRIN_PAN_ZOOM_X86
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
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
constexpr int32_t kPrefetchAhead = 4096;

inline int32_t MulHrs(int32_t a, int32_t b) {
  return (a * b + 0x4000) >> 15;
}

// 0 for NaN and negatives, `hi` above it.
inline double ClampTo(double v, double hi) {
  return v > 0 ? (v < hi ? v : hi) : 0;
}

// Where output index i samples along an axis of `n` pixels whose visible
// window starts at `start` and spans `span` picture pixels: the picture
// pixel `index` and the weight of the next one, the sample clamped to the
// outer pixel centres.
struct Tap {
  int32_t index;
  int32_t weight;  // 0..32767
};
inline Tap TapAt(int32_t i, int32_t n, double start, double span) {
  const double u = ClampTo(start + (i + 0.5) * span / n - 0.5, n - 1);
  Tap tap{static_cast<int32_t>(u), 0};
  tap.weight = static_cast<int32_t>(std::lround((u - tap.index) * kOne));
  if (tap.weight == kOne) {  // rounds up to the next pixel, which exists since u <= n - 1
    ++tap.index;
    tap.weight = 0;
  }
  return tap;
}

void BlendColumnsPlain(const uint8_t* a, const uint8_t* b, const int16_t* w, int16_t* out,
                       size_t n) {
  for (size_t k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>((a[k] << 7) + MulHrs((b[k] - a[k]) << 7, w[k]));
  }
}

void BlendRowsPlain(const int16_t* h0, const int16_t* h1, int32_t g, uint8_t* out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const int32_t v = h0[k] + MulHrs(h1[k] - h0[k], g);
    out[k] = static_cast<uint8_t>(std::clamp(MulHrs(v, 256), 0, 255));
  }
}

void OneRowPlain(const int16_t* h0, uint8_t* out, size_t n) {
  for (size_t k = 0; k < n; ++k)
    out[k] = static_cast<uint8_t>(std::clamp(MulHrs(h0[k], 256), 0, 255));
}

#if TOVRIN_PAN_ZOOM_X86
__attribute__((target("avx2"))) void BlendColumnsAvx2(const uint8_t* a, const uint8_t* b,
                                                      const int16_t* w, int16_t* out, size_t n) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256i va =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)));
    const __m256i vb =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k));
    const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(vb, va), 7);
    const __m256i h = _mm256_add_epi16(_mm256_slli_epi16(va, 7), _mm256_mulhrs_epi16(d, vw));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), h);
  }
  BlendColumnsPlain(a + k, b + k, w + k, out + k, n - k);
}

__attribute__((target("avx2"))) void BlendRowsAvx2(const int16_t* h0, const int16_t* h1, int32_t g,
                                                   uint8_t* out, size_t n) {
  const __m256i vg = _mm256_set1_epi16(static_cast<int16_t>(g));
  const __m256i scale = _mm256_set1_epi16(256);
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __builtin_prefetch(out + k + kPrefetchAhead, 1);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k + 16));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + k));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + k + 16));
    const __m256i v0 = _mm256_add_epi16(a0, _mm256_mulhrs_epi16(_mm256_sub_epi16(b0, a0), vg));
    const __m256i v1 = _mm256_add_epi16(a1, _mm256_mulhrs_epi16(_mm256_sub_epi16(b1, a1), vg));
    const __m256i p =
        _mm256_packus_epi16(_mm256_mulhrs_epi16(v0, scale), _mm256_mulhrs_epi16(v1, scale));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permute4x64_epi64(p, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  BlendRowsPlain(h0 + k, h1 + k, g, out + k, n - k);
}

__attribute__((target("avx2"))) void OneRowAvx2(const int16_t* h0, uint8_t* out, size_t n) {
  const __m256i scale = _mm256_set1_epi16(256);
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k + 16));
    const __m256i p =
        _mm256_packus_epi16(_mm256_mulhrs_epi16(a0, scale), _mm256_mulhrs_epi16(a1, scale));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permute4x64_epi64(p, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  OneRowPlain(h0 + k, out + k, n - k);
}

// One block of 16 components: each 16-byte half of the register loads the
// picture row where its 8 components' left neighbours begin, and again 3
// bytes on for the right neighbours; one shuffle per load picks them.
__attribute__((target("avx2"))) void BlendColumnsShuffle(const uint8_t* row, const int32_t* loads,
                                                         const uint8_t* masks, const int16_t* w,
                                                         int16_t* out, size_t blocks) {
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* p0 = row + loads[2 * b];
    const uint8_t* p1 = row + loads[2 * b + 1];
    _mm_prefetch(reinterpret_cast<const char*>(p1 + kPrefetchAhead), _MM_HINT_T0);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 32 * b));
    const __m256i l = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
    const __m256i r = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 3))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 3)), 1);
    const __m256i a = _mm256_shuffle_epi8(l, m), c = _mm256_shuffle_epi8(r, m);
    const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(c, a), 7);
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * b),
                        _mm256_add_epi16(_mm256_slli_epi16(a, 7), _mm256_mulhrs_epi16(d, vw)));
  }
}

// (The zero-masking forms with every lane kept avoid the compiler's
// maybe-uninitialised warnings about the plain forms' undefined source.)
//
// One block of 32 components: one load of the picture row's 64 bytes from
// `load`, one byte permute picking every component's left neighbour into the
// low half and its right neighbour into the high half, then the blend.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void BlendColumnsVbmi(
    const uint8_t* row, const int32_t* loads, const uint8_t* masks, const int16_t* w, int16_t* out,
    size_t blocks) {
  for (size_t b = 0; b < blocks; ++b) {
    _mm_prefetch(reinterpret_cast<const char*>(row + loads[b] + kPrefetchAhead), _MM_HINT_T0);
    const __m512i v = _mm512_loadu_si512(row + loads[b]);
    const __m512i p =
        _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_loadu_si512(masks + 64 * b), v);
    const __m512i a = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, p, 0));
    const __m512i c = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, p, 1));
    const __m512i d = _mm512_slli_epi16(_mm512_sub_epi16(c, a), 7);
    const __m512i h = _mm512_add_epi16(_mm512_slli_epi16(a, 7),
                                       _mm512_mulhrs_epi16(d, _mm512_loadu_si512(w + 32 * b)));
    _mm512_storeu_si512(out + 32 * b, h);
  }
}

__attribute__((target("avx512f,avx512bw"))) void BlendRowsAvx512(const int16_t* h0,
                                                                 const int16_t* h1, int32_t g,
                                                                 uint8_t* out, size_t n) {
  const __m512i vg = _mm512_set1_epi16(static_cast<int16_t>(g));
  const __m512i scale = _mm512_set1_epi16(256);
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __builtin_prefetch(out + k + kPrefetchAhead, 1);
    const __m512i a0 = _mm512_loadu_si512(h0 + k), a1 = _mm512_loadu_si512(h0 + k + 32);
    __m512i v0 = a0, v1 = a1;
    if (g) {
      const __m512i b0 = _mm512_loadu_si512(h1 + k), b1 = _mm512_loadu_si512(h1 + k + 32);
      v0 = _mm512_add_epi16(a0, _mm512_mulhrs_epi16(_mm512_sub_epi16(b0, a0), vg));
      v1 = _mm512_add_epi16(a1, _mm512_mulhrs_epi16(_mm512_sub_epi16(b1, a1), vg));
    }
    const __m512i p =
        _mm512_packus_epi16(_mm512_mulhrs_epi16(v0, scale), _mm512_mulhrs_epi16(v1, scale));
    _mm512_storeu_si512(out + k, _mm512_maskz_permutexvar_epi64(0xFF, order, p));
  }
  if (g == 0) return OneRowAvx2(h0 + k, out + k, n - k);
  BlendRowsAvx2(h0 + k, h1 + k, g, out + k, n - k);
}
#endif

void BlendColumns(const uint8_t* a, const uint8_t* b, const int16_t* w, int16_t* out, size_t n) {
#if TOVRIN_PAN_ZOOM_X86
  if (VectorSetting() == 32) return BlendColumnsAvx2(a, b, w, out, n);
#endif
  BlendColumnsPlain(a, b, w, out, n);
}

void BlendRows(const int16_t* h0, const int16_t* h1, int32_t g, uint8_t* out, size_t n) {
#if TOVRIN_PAN_ZOOM_X86
  if (VectorSetting() == 64) return BlendRowsAvx512(h0, h1, g, out, n);
  if (VectorSetting() == 32) {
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

void PanZoomRenderer::FilterRow(const uint8_t* srcRow, int32_t sourceRow, FilteredRow& out) {
  const size_t n = 3 * offsets_.size();
  out.source = sourceRow;
#if TOVRIN_PAN_ZOOM_X86
  // Whole blocks, the last one running on into the values' slack.
  if (blockComponents_ == 32) {
    out.values.resize(32 * blockLoads_.size());
    BlendColumnsVbmi(srcRow, blockLoads_.data(), blockMasks_.data(), weightsX_.data(),
                     out.values.data(), blockLoads_.size());
    return;
  }
  if (blockComponents_ == 16) {
    out.values.resize(8 * blockLoads_.size());
    BlendColumnsShuffle(srcRow, blockLoads_.data(), blockMasks_.data(), weightsX_.data(),
                        out.values.data(), blockLoads_.size() / 2);
    return;
  }
#endif
  gather_->Run(left_.data(), srcRow);
  gather_->Run(right_.data(), srcRow + 3);
  // The right neighbours of the last pixel lie beyond the picture (the
  // bitmap's padding and slack, or the next pixels of a larger one); their
  // weight is 0, and the rounding multiply of anything by 0 is exactly 0.
  out.values.resize(n);
  BlendColumns(left_.data(), right_.data(), weightsX_.data(), out.values.data(), n);
}

// The permute tables of the 64-byte path, or none when a block's neighbours
// do not fit one 64-byte load (never for scales of 1 and more, where 32
// components span at most 12 pixels and their right neighbours).
void PanZoomRenderer::BuildBlocks() {
  blockLoads_.clear();
  blockMasks_.clear();
  blockComponents_ = 0;
  const int vector = VectorSetting();
  if (vector != 64 && vector != 32) return;
  const size_t n = 3 * offsets_.size();
  if (vector == 64) {
    const size_t blocks = (n + 31) / 32;
    weightsX_.resize(32 * blocks, 0);
    for (size_t b = 0; b < blocks; ++b) {
      const int32_t load = offsets_[32 * b / 3];
      for (size_t k = 32 * b; k < 32 * b + 32; ++k) {
        const int32_t left = k < n ? offsets_[k / 3] + static_cast<int32_t>(k % 3) - load : 0;
        if (left + 3 >= 64) return BuildBlocksFailed();
        blockMasks_.push_back(static_cast<uint8_t>(left));
      }
      for (size_t k = 0; k < 32; ++k) blockMasks_.push_back(blockMasks_[64 * b + k] + 3);
      blockLoads_.push_back(load);
    }
    blockComponents_ = 32;
    return;
  }
  // 32 bytes: each 16-byte half takes 8 components, each zero-extended to 16
  // bits by the shuffle itself; the right neighbours use the same indices on
  // a load 3 bytes further on.
  const size_t blocks = (n + 15) / 16;
  weightsX_.resize(16 * blocks, 0);
  for (size_t half = 0; half < 2 * blocks; ++half) {
    const int32_t load = offsets_[std::min(8 * half, n - 1) / 3];
    for (size_t k = 8 * half; k < 8 * half + 8; ++k) {
      const int32_t left = k < n ? offsets_[k / 3] + static_cast<int32_t>(k % 3) - load : 0;
      if (left >= 16) return BuildBlocksFailed();
      blockMasks_.push_back(static_cast<uint8_t>(left));
      blockMasks_.push_back(0x80);
    }
    blockLoads_.push_back(load);
  }
  blockComponents_ = 16;
}

void PanZoomRenderer::BuildBlocksFailed() {
  blockLoads_.clear();
  blockMasks_.clear();
  blockComponents_ = 0;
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
  if (blockComponents_ == 0) {
    gather_ = ColumnGather::FromLine(offsets_);
    left_.resize(rowBytes + ColumnGather::kSlack);
    right_.resize(rowBytes + ColumnGather::kSlack);
  }
  for (FilteredRow& r : rows_) r.source = -1;

  for (int32_t i = 0; i < h; ++i) {
    const Tap tap = TapAt(i, h, win.top, win.height);
    const FilteredRow& upper = RowFor(srcBase, src.Stride(), tap.index, nullptr);
    const FilteredRow* lower =
        tap.weight ? &RowFor(srcBase, src.Stride(), tap.index + 1, &upper) : &upper;
    BlendRows(upper.values.data(), lower->values.data(), tap.weight, frameRow(i), rowBytes);
  }
  return true;
}

}  // namespace tovrin
