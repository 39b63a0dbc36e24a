#include "transition/control/picture.h"

#include <QPainter>
#include <cstring>

namespace tovrin {

void TPicture::Assign(const QImage& image, QSize declaredSize) {
  image_ = image;
  declared_ = declaredSize;
  if (OnChange) OnChange();
}

void TPicture::Assign(const Bitmap& bitmap) {
  Assign(bitmap.IsEmpty() ? QImage() : BitmapToImage(bitmap));
}

Bitmap ImageToBitmap(const QImage& image) {
  if (image.isNull()) return Bitmap();
  Bitmap b(image.width(), image.height());
  CopyImageInto(b, image);
  return b;
}

void CopyImageInto(Bitmap& bitmap, const QImage& image) {
  if (image.isNull() || image.width() != bitmap.Width() || image.height() != bitmap.Height())
    return;
  const QImage rgb = image.format() == QImage::Format_RGB888
                         ? image
                         : image.convertToFormat(QImage::Format_RGB888);
  const size_t bytes = static_cast<size_t>(rgb.width()) * 3;
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(bitmap.Row(y), rgb.constScanLine(y), bytes);
}

QImage BitmapToImage(const Bitmap& bitmap) {
  return WrapBitmapConst(bitmap).copy();
}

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
  QImage target = WrapBitmap(b);
  QPainter p(&target);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(0, 0, image);
  return b;
}

}  // namespace tovrin
