// The picture container the display control holds its pictures in, and the
// conversions between Qt images and the engine's 24-bit bitmaps.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <functional>
#include <memory>

#include "transition/engine/bitmap.h"

namespace tovrin {

// Holds one graphic (a QImage; null means "holds no graphic") and notifies
// its owner of every change. A graphic assigned as a bitmap keeps that
// bitmap's memory (the image wraps it, read-only): the pictures of a show
// are a frame or more each, and each copy costs time and peak memory.
class TPicture {
 public:
  bool HasGraphic() const { return !image_.isNull(); }
  const QImage& Graphic() const { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  // The size the picture's file declares. It differs from the graphic's size
  // only after a reduced-size decode, which the fitting step then scales
  // from as if the picture had its full size.
  QSize DeclaredSize() const { return declared_.isValid() ? declared_ : image_.size(); }

  // Replace the graphic and notify (also when the new graphic is null).
  void Assign(const QImage& image, QSize declaredSize = QSize());
  void Assign(const TPicture& other);
  void Assign(const Bitmap& bitmap);
  void Assign(Bitmap&& bitmap, QSize declaredSize = QSize());
  void Assign(std::shared_ptr<const Bitmap> bitmap, QSize declaredSize = QSize());
  void Clear() { Assign(QImage()); }

  // The graphic's pixels as a bitmap when it was assigned as one (shared,
  // never changed), else null.
  const std::shared_ptr<const Bitmap>& SharedBitmap() const { return bitmap_; }

  // Hands the graphic over and holds none, without notifying: for a step
  // that frees the old graphic before it assigns the next one.
  QImage TakeGraphic();

  std::function<void()> OnChange;

 private:
  QImage image_;
  QSize declared_;
  std::shared_ptr<const Bitmap> bitmap_;
};

inline Rgb ToRgb(const QColor& c) {
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
          static_cast<uint8_t>(c.blue())};
}

// A copy of the image's colour values; an alpha channel is dropped, not
// composed (a picture that should be composed is flattened first).
Bitmap ImageToBitmap(const QImage& image);

// Copies the image's colour values into `bitmap`, which must have its size.
void CopyImageInto(Bitmap& bitmap, const QImage& image);

// A deep copy of the bitmap as an RGB888 image.
QImage BitmapToImage(const Bitmap& bitmap);

// The shared bitmap's pixels as a read-only RGB888 image that keeps the
// bitmap alive, without a copy (a change to the image copies it first).
QImage SharedBitmapImage(std::shared_ptr<const Bitmap> bitmap);

// Copies `image` onto `dst` with its top-left corner at (x, y), clipped, as
// Bitmap::Draw does with a bitmap (an alpha channel is dropped).
void DrawImage(Bitmap& dst, int32_t x, int32_t y, const QImage& image);

// The bitmap's pixels as an image, without a copy. The image is valid while
// the bitmap is neither resized nor destroyed.
QImage WrapBitmap(Bitmap& bitmap);
QImage WrapBitmapConst(const Bitmap& bitmap);

// `image` composed over a bitmap of its size filled with `fill`: transparent
// areas take the fill colour.
Bitmap FlattenImage(const QImage& image, Rgb fill);

}  // namespace tovrin
