// A 24-bit off-screen raster: three 8-bit components per pixel in the order
// R, G, B, rows addressable directly. Width and height may be 0.
//
// Rows are padded to a multiple of 4 bytes (the layout a 24-bit QImage uses,
// so the display side can wrap the memory without a copy). The buffer carries
// 64 bytes of slack past the last row so that row loops may load whole words,
// up to 512 bits, starting at any pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "transition/engine/geometry.h"
#include "transition/engine/large_pages.h"

namespace tovrin {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

class Bitmap {
 public:
  Bitmap();
  // A bitmap of the given size, every pixel black. Negative sizes count as 0.
  Bitmap(int32_t width, int32_t height);
  Bitmap(int32_t width, int32_t height, Rgb fill);

  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&&) noexcept;
  Bitmap& operator=(Bitmap&&) noexcept;
  ~Bitmap();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  size_t Stride() const { return stride_; }

  uint8_t* Row(int32_t y) { return data_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Row(int32_t y) const { return data_.data() + static_cast<size_t>(y) * stride_; }
  uint8_t* Bits() { return data_.data(); }
  const uint8_t* Bits() const { return data_.data(); }

  Rgb Pixel(int32_t x, int32_t y) const {
    const uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
    return {p[0], p[1], p[2]};
  }
  void SetPixel(int32_t x, int32_t y, Rgb c) {
    uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }

  // Changes the size; the pixels that stay inside keep their value, every
  // added pixel takes `fill`. Within the memory the bitmap has had (it
  // keeps it when it shrinks), nothing is allocated.
  void Resize(int32_t width, int32_t height, Rgb fill = {});
  void Fill(Rgb color);
  void FillRect(Rect r, Rgb color);  // clipped to the bitmap

  // Copies `src` onto this bitmap with its top-left corner at (x, y), clipped.
  void Draw(int32_t x, int32_t y, const Bitmap& src);

  // The lock of the bitmap's drawing surface. Users that draw from more than
  // one place (painting, the effect procedures, clearing) serialise on it.
  std::mutex& CanvasLock() const { return *lock_; }

  // True when both have the same size and the same pixels (padding ignored).
  bool SamePixels(const Bitmap& other) const;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t, LargeBufferAllocator<uint8_t>> data_;
  std::unique_ptr<std::mutex> lock_;
};

}  // namespace tovrin
