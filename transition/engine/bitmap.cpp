/*
 * Holds an image as rows of three bytes per pixel in r, g, b order, each row padded to a multiple
 * of four bytes, in one vector with spare bytes after the last row. Filling and drawing clip to
 * the bitmap first and then work row by row, and Resize builds on both. Each bitmap has its own
 * mutex, which copies do not share and which the code here does not take.
 */
#include "transition/engine/bitmap.h"

#include <algorithm>
#include <cstring>

namespace tovrin {
namespace {

constexpr size_t kSlack = 64;

// Rounds the row's bytes up to a multiple of 4: width 5 needs 15 and gets 16, while widths 3 and 4
// both get 12.
size_t StrideFor(int32_t width) {
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

void FillRow(uint8_t* row, int32_t count, Rgb c) {
  // Equal channels make every byte of the row the same, so one memset does it.
  if (c.r == c.g && c.g == c.b) {
    std::memset(row, c.r, static_cast<size_t>(count) * 3);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    row[3 * i] = c.r;
    row[3 * i + 1] = c.g;
    row[3 * i + 2] = c.b;
  }
}

}  // namespace

Bitmap::Bitmap() : lock_(std::make_unique<std::mutex>()) {}

Bitmap::Bitmap(int32_t width, int32_t height) : Bitmap(width, height, Rgb{}) {}

// Negative sizes count as 0. The bytes start at zero, so a fill of Rgb{} needs no second pass.
Bitmap::Bitmap(int32_t width, int32_t height, Rgb fill) : Bitmap() {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  stride_ = StrideFor(width_);
  data_.assign(stride_ * static_cast<size_t>(height_) + kSlack, 0);
  if (fill != Rgb{}) Fill(fill);
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      data_(other.data_),
      lock_(std::make_unique<std::mutex>()) {}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    data_ = other.data_;
  }
  return *this;
}

// The lock moves along with the pixels, so the source gets a new one and stays usable as an empty
// bitmap.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      data_(std::move(other.data_)),
      lock_(std::move(other.lock_)) {
  other.width_ = other.height_ = 0;
  other.stride_ = 0;
  other.lock_ = std::make_unique<std::mutex>();
}

// Unlike the move constructor, both sides keep their own lock here.
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    data_ = std::move(other.data_);
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
    other.data_.clear();
  }
  return *this;
}

Bitmap::~Bitmap() = default;

void Bitmap::Resize(int32_t width, int32_t height, Rgb fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const size_t stride = StrideFor(width);
  const size_t bytes = stride * static_cast<size_t>(height) + kSlack;
  // Too big for the reserved memory: build a new bitmap, copy the overlap and take over only its
  // pixels and sizes, so lock_ stays the same object.
  if (bytes > data_.capacity()) {
    Bitmap resized(width, height, fill);
    resized.Draw(0, 0, *this);
    width_ = resized.width_;
    height_ = resized.height_;
    stride_ = resized.stride_;
    data_ = std::move(resized.data_);
    return;
  }
  // Within the memory it has: a show whose pictures alternate between two
  // sizes resizes at every transition, and fresh frame-sized buffers cost
  // page faults each time. The kept rows move in place, bottom-up when rows
  // get longer, top-down when they get shorter, so none is overwritten
  // before it has moved.
  const int32_t rows = std::min(height, height_);
  const size_t kept = static_cast<size_t>(std::min(width, width_)) * 3;
  // Must grow before the rows move to higher offsets; the capacity check above means this does not
  // reallocate.
  if (bytes > data_.size()) data_.resize(bytes);
  uint8_t* base = data_.data();
  // From width 4 to 8 the stride goes from 12 to 24: row 1 lands on byte 24, where row 2 began, so
  // row 2 must have moved already. Row 0 stays put.
  if (stride > stride_) {
    for (int32_t y = rows - 1; y > 0; --y) {
      std::memmove(base + static_cast<size_t>(y) * stride, base + static_cast<size_t>(y) * stride_,
                   kept);
    }
  } else if (stride < stride_) {
    for (int32_t y = 1; y < rows; ++y) {
      std::memmove(base + static_cast<size_t>(y) * stride, base + static_cast<size_t>(y) * stride_,
                   kept);
    }
  }
  const int32_t oldWidth = width_;
  width_ = width;
  height_ = height;
  stride_ = stride;
  // Shrinks only now, since the old rows could reach past the new size until they had moved.
  if (data_.size() > bytes) data_.resize(bytes);
  // FillRect clips to Bounds(), so the new sizes must be set first. These two fills overwrite
  // stale bytes right of and below the kept pixels.
  if (width > oldWidth) FillRect({oldWidth, 0, width, rows}, fill);
  FillRect({0, rows, width, height}, fill);
}

void Bitmap::Fill(Rgb color) {
  FillRect(Bounds(), color);
}

void Bitmap::FillRect(Rect r, Rgb color) {
  r = r.Intersect(Bounds());
  for (int32_t y = r.top; y < r.bottom; ++y) FillRow(Row(y) + 3 * r.left, r.Width(), color);
}

// Clipping shifts the source too: with x = -10, target.left is 0 and reading starts at source
// column 10.
void Bitmap::Draw(int32_t x, int32_t y, const Bitmap& src) {
  const Rect target = Rect{x, y, x + src.width_, y + src.height_}.Intersect(Bounds());
  if (target.IsEmpty()) return;
  const size_t bytes = static_cast<size_t>(target.Width()) * 3;
  for (int32_t ty = target.top; ty < target.bottom; ++ty) {
    std::memmove(Row(ty) + 3 * target.left, src.Row(ty - y) + 3 * (target.left - x), bytes);
  }
}

bool Bitmap::SamePixels(const Bitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  // Compares pixel bytes only, because row padding can hold leftovers from an in-place Resize.
  const size_t bytes = static_cast<size_t>(width_) * 3;
  for (int32_t y = 0; y < height_; ++y) {
    if (std::memcmp(Row(y), other.Row(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace tovrin
