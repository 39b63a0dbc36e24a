/*
 * Turns a list of source offsets into a list of moves once, so that the same list can be replayed
 * for each row. FromLine and InPlace plan through Forward or Backward, which group pixels into
 * shuffle blocks of the gather's own width and fall back to single pixels where a block does not
 * fit; Run replays the moves with the loop for that width. The order of the moves is part of the
 * plan: a block's store spills over neighbouring target pixels, which later moves then write
 * correctly.
 */
#include "transition/engine/column_gather.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVRIN_GATHER_X86 1
#else
#define TOVRIN_GATHER_X86 0
#endif

namespace tovrin {
namespace {

// The widest byte shuffle the processor offers: 64 bytes (AVX-512 VBMI),
// 16 bytes (SSSE3), or none.
int DetectGatherWindow() {
#if TOVRIN_GATHER_X86
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return 64;
  if (__builtin_cpu_supports("ssse3")) return 16;
#endif
  return 0;
}

// One pixel, read whole before it is written (in place the two may overlap);
// fixed-size moves the compiler inlines, where a 3-byte memmove is a call.
inline void MovePixel(uint8_t* d, const uint8_t* s) {
  uint16_t a;
  uint8_t b;
  std::memcpy(&a, s, 2);
  std::memcpy(&b, s + 2, 1);
  std::memcpy(d, &a, 2);
  std::memcpy(d + 2, &b, 1);
}

int& GatherWindowSetting() {
  static int window = DetectGatherWindow();
  return window;
}

}  // namespace

int GatherWindowBytes() {
  return GatherWindowSetting();
}

bool ForceGatherWindowBytes(int bytes) {
  if (bytes != 0 && bytes != 16 && bytes != 64) return false;
  // Compares with a fresh detection, not with the current setting, so a test that forced 0 can go
  // back up afterwards.
  if (bytes > DetectGatherWindow()) return false;
  GatherWindowSetting() = bytes;
  return true;
}

ColumnGather ColumnGather::FromLine(const std::vector<int32_t>& src) {
  ColumnGather g;
  g.Forward(src, 0, -1);
  return g;
}

std::optional<ColumnGather> ColumnGather::InPlace(const std::vector<int32_t>& src, int32_t dst0,
                                                  int32_t rowBytes) {
  bool right = true, left = true;  // every source at or right (left) of its target
  for (size_t j = 0; j < src.size(); ++j) {
    const int32_t dst = dst0 + 3 * static_cast<int32_t>(j);
    right = right && src[j] >= dst;
    left = left && src[j] <= dst;
  }
  if (!right && !left) return std::nullopt;
  ColumnGather g;
  // An empty map, or one that leaves every pixel in place, meets both conditions and goes forward.
  if (right) {
    g.Forward(src, dst0, rowBytes);
  } else {
    g.Backward(src, dst0);
  }
  return g;
}

void ColumnGather::Run(uint8_t* dst, const uint8_t* src) const {
#if TOVRIN_GATHER_X86
  if (window_ == 64) return Run64(dst, src);
  if (window_ == 16) return Run16(dst, src);
#endif
  // Window 0 plans no blocks, so every move here is a single pixel.
  for (const Move& m : moves_) MovePixel(dst + m.store, src + m.load);
}

void ColumnGather::Forward(const std::vector<int32_t>& src, int32_t dst0, int32_t rowBytes) {
  const int32_t n = static_cast<int32_t>(src.size()), w = window_, most = w / 3;
  const int32_t end = dst0 + 3 * n;
  for (int32_t j = 0; j < n;) {
    const int32_t dst = dst0 + 3 * j;
    // The block's sources, in any order (a mirrored copy runs backwards).
    int32_t k = 1, lo = src[j], hi = src[j];
    for (; k < most && j + k < n; ++k) {
      const int32_t nlo = std::min(lo, src[j + k]), nhi = std::max(hi, src[j + k]);
      // With a 16-byte window and sources 0, 6, 12, 18, the first three span 15 bytes and fit;
      // adding 18 would need 21, so the block takes three pixels.
      if (nhi + 3 - nlo > w) break;
      lo = nlo;
      hi = nhi;
    }
    bool block = w > 0 && dst + w <= end;
    if (block && rowBytes >= 0) {
      // In place, the load must end inside the row and the first source after the block must lie
      // past the whole store; offsets never decrease, so testing that one covers the rest.
      block = lo + w <= rowBytes && (j + k == n || src[j + k] >= dst + w);
    }
    if (!block) {
      moves_.push_back({src[j], dst, -1});
      ++j;
      continue;
    }
    moves_.push_back({lo, dst, static_cast<int32_t>(masks_.size())});
    for (int32_t p = 0; p < w; ++p) {
      // 0x80 fills the bytes past the block. The 16-byte shuffle writes zero there and the 64-byte
      // one repeats the first loaded byte; later moves overwrite them either way.
      masks_.push_back(p < 3 * k ? static_cast<uint8_t>(src[j + p / 3] - lo + p % 3) : 0x80);
    }
    j += k;
  }
}

void ColumnGather::Backward(const std::vector<int32_t>& src, int32_t dst0) {
  const int32_t w = window_, most = w / 3;
  for (int32_t j = static_cast<int32_t>(src.size()) - 1; j >= 0;) {
    const int32_t dst = dst0 + 3 * j;
    int32_t k = 1;
    while (k < most && j - k >= 0 && src[j] + 3 - src[j - k] <= w) ++k;
    // Both windows end at the last byte of pixel j. With w = 16, a source at 18 and a target at
    // 30, bytes 5..20 are loaded and 17..32 stored, so the next source pixel must end by 17.
    const int32_t load = src[j] + 3 - w, store = dst + 3 - w;
    const bool block =
        w > 0 && load >= 0 && store >= dst0 && (j - k < 0 || src[j - k] + 3 <= store);
    if (!block) {
      moves_.push_back({src[j], dst, -1});
      --j;
      continue;
    }
    moves_.push_back({load, store, static_cast<int32_t>(masks_.size())});
    const int32_t first = w - 3 * k;  // the block's pixels fill the window's last bytes
    for (int32_t p = 0; p < w; ++p) {
      masks_.push_back(p >= first ? static_cast<uint8_t>(src[j - k + 1 + (p - first) / 3] +
                                                         (p - first) % 3 - load)
                                  : 0x80);
    }
    j -= k;
  }
}

#if TOVRIN_GATHER_X86
__attribute__((target("ssse3"))) void ColumnGather::Run16(uint8_t* dst, const uint8_t* src) const {
  for (const Move& m : moves_) {
    if (m.mask < 0) {
      MovePixel(dst + m.store, src + m.load);
      continue;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + m.load));
    const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks_.data() + m.mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + m.store), _mm_shuffle_epi8(v, i));
  }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ColumnGather::Run64(
    uint8_t* dst, const uint8_t* src) const {
  for (const Move& m : moves_) {
    if (m.mask < 0) {
      MovePixel(dst + m.store, src + m.load);
      continue;
    }
    const __m512i v = _mm512_loadu_si512(src + m.load);
    const __m512i i = _mm512_loadu_si512(masks_.data() + m.mask);
    _mm512_storeu_si512(dst + m.store, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, i, v));
  }
}
#else
// Never reached: without x86 the window is 0 and Run takes its plain loop.
void ColumnGather::Run16(uint8_t*, const uint8_t*) const {}
void ColumnGather::Run64(uint8_t*, const uint8_t*) const {}
#endif

}  // namespace tovrin
