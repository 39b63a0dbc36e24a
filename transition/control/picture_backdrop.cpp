#include "transition/control/picture_backdrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace tovrin {
namespace {

// 16 bytes at once (GCC and Clang vector extensions: SSE2 on x86-64, NEON
// on ARM); the blend of two rows is most of the work on a large screen.
using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));

// A tightly packed RGB image of the small size.
struct Small {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t* At(int32_t x, int32_t y) { return px.data() + 3 * (static_cast<size_t>(y) * w + x); }
};

// The centre of `src` that has the aspect of w x h, each small pixel the
// mean of the source pixels under it (at least one; of a 4 x 4 grid of them
// where more lie under it: the blur that follows smooths what the grid
// misses, and a 4K picture costs no more than a small one).
Small CoverMean(const RgbRows& src, int32_t w, int32_t h) {
  Small out{w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * h)};
  const double scale =
      std::max(static_cast<double>(w) / src.width, static_cast<double>(h) / src.height);
  const double cropW = w / scale, cropH = h / scale;
  const double left = (src.width - cropW) / 2, top = (src.height - cropH) / 2;
  auto span = [](double from, double length, int32_t i, int32_t n, int32_t limit) {
    auto a = static_cast<int32_t>(from + length * i / n);
    auto b = static_cast<int32_t>(from + length * (i + 1) / n);
    a = std::clamp(a, 0, limit - 1);
    b = std::clamp(b, a + 1, limit);
    return std::pair{a, b};
  };
  for (int32_t y = 0; y < h; ++y) {
    const auto [y0, y1] = span(top, cropH, y, h, src.height);
    for (int32_t x = 0; x < w; ++x) {
      const auto [x0, x1] = span(left, cropW, x, w, src.width);
      const int32_t stepX = std::max(1, (x1 - x0) / 4), stepY = std::max(1, (y1 - y0) / 4);
      uint32_t r = 0, g = 0, b = 0, n = 0;
      for (int32_t sy = y0; sy < y1; sy += stepY) {
        const uint8_t* row = src.Row(sy);
        for (int32_t sx = x0; sx < x1; sx += stepX, ++n) {
          const uint8_t* p = row + 3 * static_cast<size_t>(sx);
          r += p[0];
          g += p[1];
          b += p[2];
        }
      }
      uint8_t* o = out.At(x, y);
      o[0] = static_cast<uint8_t>((r + n / 2) / n);
      o[1] = static_cast<uint8_t>((g + n / 2) / n);
      o[2] = static_cast<uint8_t>((b + n / 2) / n);
    }
  }
  return out;
}

// One box pass of radius r along `count` pixels `step` bytes apart, edge
// pixels repeated beyond the ends.
void BoxLine(uint8_t* line, int32_t count, size_t step, int32_t r, std::vector<uint8_t>& tmp) {
  tmp.resize(3 * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    std::copy_n(line + step * static_cast<size_t>(i), 3, tmp.data() + 3 * static_cast<size_t>(i));
  const auto at = [&](int32_t i) {
    return tmp.data() + 3 * static_cast<size_t>(std::clamp(i, 0, count - 1));
  };
  const uint32_t n = 2 * static_cast<uint32_t>(r) + 1;
  for (int c = 0; c < 3; ++c) {
    uint32_t sum = 0;
    for (int32_t i = -r; i <= r; ++i) sum += at(i)[c];
    for (int32_t i = 0; i < count; ++i) {
      line[step * static_cast<size_t>(i) + c] = static_cast<uint8_t>((sum + n / 2) / n);
      sum += at(i + r + 1)[c];
      sum -= at(i - r)[c];
    }
  }
}

// Three box passes per axis: close to a Gaussian of sigma about r.
void Blur(Small& s, int32_t r) {
  std::vector<uint8_t> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t y = 0; y < s.h; ++y) BoxLine(s.At(0, y), s.w, 3, r, tmp);
    for (int32_t x = 0; x < s.w; ++x)
      BoxLine(s.At(x, 0), s.h, 3 * static_cast<size_t>(s.w), r, tmp);
  }
}

// Source index and weight (of the next one, in 1/256) of each target pixel
// of a bilinear scale from n to m pixels, centres aligned.
void BilinearTaps(int32_t n, int32_t m, std::vector<int32_t>& index,
                  std::vector<uint32_t>& weight) {
  index.resize(static_cast<size_t>(m));
  weight.resize(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    const double s = std::clamp((i + 0.5) * n / m - 0.5, 0.0, static_cast<double>(n - 1));
    const auto k = static_cast<int32_t>(s);
    index[static_cast<size_t>(i)] = std::min(k, n - 2 < 0 ? 0 : n - 2);
    const double f = s - index[static_cast<size_t>(i)];
    weight[static_cast<size_t>(i)] = n < 2 ? 0 : static_cast<uint32_t>(std::lround(f * 256));
  }
}

}  // namespace

Bitmap BlurredBackdrop(const RgbRows& picture, int32_t cw, int32_t ch, Rect hole) {
  Bitmap out(cw, ch);
  if (cw <= 0 || ch <= 0 || picture.width <= 0 || picture.height <= 0) return out;
  const int32_t w = std::min(cw, kBlurWorkWidth);
  const auto h = static_cast<int32_t>(
      std::clamp<int64_t>(std::llround(static_cast<double>(ch) * w / cw), 1, ch));
  Small small = CoverMean(picture, w, h);
  Blur(small, std::max(1, static_cast<int32_t>(std::lround(kBlurRadiusShare * w))));
  for (uint8_t& v : small.px) v = static_cast<uint8_t>((v * kBlurBrightness + 128) >> 8);

  // Bilinear in two steps: a small row widened to the screen's width (each
  // once, two kept: the rows go down in order), then each screen row a
  // blend of two widened rows, a plain run of bytes done 16 at a time.
  std::vector<int32_t> xi, yi;
  std::vector<uint32_t> xf, yf;
  BilinearTaps(w, cw, xi, xf);
  BilinearTaps(h, ch, yi, yf);
  const size_t rowBytes = 3 * static_cast<size_t>(cw);
  std::vector<uint8_t> upper(rowBytes), lower(rowBytes);
  const auto widen = [&](int32_t y, std::vector<uint8_t>& row) {
    const uint8_t* s = small.At(0, std::min(y, h - 1));
    for (int32_t x = 0; x < cw; ++x) {
      const auto xx = static_cast<size_t>(x);
      const uint8_t* p = s + 3 * static_cast<size_t>(xi[xx]);
      const uint8_t* q = w > 1 ? p + 3 : p;
      const uint32_t gb = xf[xx], ga = 256 - gb;
      for (int c = 0; c < 3; ++c)
        row[3 * xx + c] = static_cast<uint8_t>((p[c] * ga + q[c] * gb + 128) >> 8);
    }
  };
  int32_t widened = -2;  // the small row in `upper`; `lower` holds the next
  hole = hole.Intersect({0, 0, cw, ch});
  for (int32_t y = 0; y < ch; ++y) {
    const auto yy = static_cast<size_t>(y);
    if (yi[yy] == widened + 1) {
      std::swap(upper, lower);
      widen(yi[yy] + 1, lower);
    } else if (yi[yy] != widened) {
      widen(yi[yy], upper);
      widen(yi[yy] + 1, lower);
    }
    widened = yi[yy];
    const uint8_t* a = upper.data();
    const uint8_t* b = lower.data();
    const auto fb = static_cast<uint16_t>(yf[yy]), fa = static_cast<uint16_t>(256 - fb);
    uint8_t* o = out.Row(y);
    const auto blend = [&](int32_t from, int32_t to) {
      size_t i = 3 * static_cast<size_t>(from);
      const size_t end = 3 * static_cast<size_t>(to);
      for (; i + 16 <= end; i += 16) {
        U8x16 va, vb;
        std::memcpy(&va, a + i, 16);
        std::memcpy(&vb, b + i, 16);
        const U16x16 mixed = (__builtin_convertvector(va, U16x16) * fa +
                              __builtin_convertvector(vb, U16x16) * fb + 128) >>
                             8;
        const U8x16 bytes = __builtin_convertvector(mixed, U8x16);
        std::memcpy(o + i, &bytes, 16);
      }
      for (; i < end; ++i) o[i] = static_cast<uint8_t>((a[i] * fa + b[i] * fb + 128) >> 8);
    };
    if (y >= hole.top && y < hole.bottom) {
      blend(0, hole.left);
      blend(hole.right, cw);
    } else {
      blend(0, cw);
    }
  }
  return out;
}

}  // namespace tovrin
