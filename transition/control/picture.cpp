/*
 * Holds a picture as a QImage and, when it was assigned from a moved or shared Bitmap, keeps that
 * Bitmap beside it, so both describe the same picture. The Assign overloads set image, declared
 * size and bitmap first and call OnChange last, so a handler sees the finished state. The free
 * functions carry pixels between QImage and Bitmap as RGB888, either by copying rows or by
 * wrapping the bitmap's memory.
 */
#include "transition/control/picture.h"

#include <QPainter>
#include <cstring>

#include "picture/decode.h"

namespace tovrin {

void TPicture::Assign(const QImage& image, QSize declaredSize) {
  image_ = image;
  declared_ = declaredSize;
  // A bitmap kept from an earlier picture would no longer match image_.
  bitmap_.reset();
  if (OnChange) OnChange();
}

void TPicture::Assign(const TPicture& other) {
  image_ = other.image_;
  declared_ = other.declared_;
  bitmap_ = other.bitmap_;
  if (OnChange) OnChange();
}

void TPicture::Assign(const Bitmap& bitmap) {
  Assign(bitmap.IsEmpty() ? QImage() : BitmapToImage(bitmap));
}

void TPicture::Assign(Bitmap&& bitmap, QSize declaredSize) {
  if (bitmap.IsEmpty()) return Assign(QImage(), declaredSize);
  auto shared = std::make_shared<const Bitmap>(std::move(bitmap));
  image_ = SharedBitmapImage(shared);
  declared_ = declaredSize;
  bitmap_ = std::move(shared);
  if (OnChange) OnChange();
}

void TPicture::Assign(std::shared_ptr<const Bitmap> bitmap, QSize declaredSize) {
  if (!bitmap || bitmap->IsEmpty()) return Assign(QImage(), declaredSize);
  image_ = SharedBitmapImage(bitmap);
  declared_ = declaredSize;
  // Moved only after SharedBitmapImage has taken its own reference; the other order would pass it
  // a null pointer.
  bitmap_ = std::move(bitmap);
  if (OnChange) OnChange();
}

// Leaves the picture empty without calling OnChange, unlike the Assign overloads.
QImage TPicture::TakeGraphic() {
  QImage image = std::move(image_);
  image_ = QImage();
  declared_ = QSize();
  bitmap_.reset();
  return image;
}

Bitmap ImageToBitmap(const QImage& image) {
  if (image.isNull()) return Bitmap();
  Bitmap b(image.width(), image.height());
  CopyImageInto(b, image);
  return b;
}

void CopyImageInto(Bitmap& bitmap, const QImage& image) {
  // On a size mismatch the bitmap keeps its old pixels.
  if (image.isNull() || image.width() != bitmap.Width() || image.height() != bitmap.Height())
    return;
  const QImage rgb = image.format() == QImage::Format_RGB888
                         ? image
                         : image.convertToFormat(QImage::Format_RGB888);
  // Row by row, since QImage pads scan lines to four bytes: 5 pixels take 15 bytes in a 16-byte
  // line.
  const size_t bytes = static_cast<size_t>(rgb.width()) * 3;
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(bitmap.Row(y), rgb.constScanLine(y), bytes);
}

QImage BitmapToImage(const Bitmap& bitmap) {
  // The deep copy lets the result outlive the bitmap.
  return WrapBitmapConst(bitmap).copy();
}

QImage SharedBitmapImage(std::shared_ptr<const Bitmap> bitmap) {
  return BitmapImage(std::move(bitmap));
}

void DrawImage(Bitmap& dst, int32_t x, int32_t y, const QImage& image) {
  if (image.isNull()) return;
  const Rect placed{x, y, x + image.width(), y + image.height()};
  const Rect visible = placed.Intersect(dst.Bounds());
  if (visible.IsEmpty()) return;
  const QImage rgb = image.format() == QImage::Format_RGB888
                         ? image
                         : image.convertToFormat(QImage::Format_RGB888);
  const size_t bytes = static_cast<size_t>(visible.Width()) * 3;
  for (int32_t row = visible.top; row < visible.bottom; ++row) {
    // With x = -10, visible.left is 0 and reading starts at source column 10, byte 30.
    std::memcpy(dst.Row(row) + 3 * static_cast<size_t>(visible.left),
                rgb.constScanLine(row - y) + 3 * static_cast<size_t>(visible.left - x), bytes);
  }
}

// The image borrows the bitmap's memory, so the bitmap must outlive it.
QImage WrapBitmap(Bitmap& bitmap) {
  if (bitmap.IsEmpty()) return QImage();
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                static_cast<qsizetype>(bitmap.Stride()), QImage::Format_RGB888);
}

QImage WrapBitmapConst(const Bitmap& bitmap) {
  if (bitmap.IsEmpty()) return QImage();
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                static_cast<qsizetype>(bitmap.Stride()), QImage::Format_RGB888);
}

Bitmap FlattenImage(const QImage& image, Rgb fill) {
  if (!image.hasAlphaChannel()) return ImageToBitmap(image);
  Bitmap b(image.width(), image.height(), fill);
  // Painting on this view writes straight into b, blending over the fill.
  QImage target = WrapBitmap(b);
  QPainter p(&target);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(0, 0, image);
  return b;
}

}  // namespace tovrin
