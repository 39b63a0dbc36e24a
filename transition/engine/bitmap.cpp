#include "transition/engine/bitmap.h"

#include <algorithm>
#include <cstring>

namespace tovrin {
namespace {

constexpr size_t kSlack = 64;

size_t StrideFor(int32_t width) {
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

void FillRow(uint8_t* row, int32_t count, Rgb c) {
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
  Bitmap resized(width, height, fill);
  resized.Draw(0, 0, *this);
  width_ = resized.width_;
  height_ = resized.height_;
  stride_ = resized.stride_;
  data_ = std::move(resized.data_);
}

void Bitmap::Fill(Rgb color) {
  FillRect(Bounds(), color);
}

void Bitmap::FillRect(Rect r, Rgb color) {
  r = r.Intersect(Bounds());
  for (int32_t y = r.top; y < r.bottom; ++y) FillRow(Row(y) + 3 * r.left, r.Width(), color);
}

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
  const size_t bytes = static_cast<size_t>(width_) * 3;
  for (int32_t y = 0; y < height_; ++y) {
    if (std::memcmp(Row(y), other.Row(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace tovrin
