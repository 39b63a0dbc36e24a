#include "tools/render/image_io.h"

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstring>

namespace tovrin::tools {

Bitmap FromImage(const QImage& image) {
  QImage rgb = image;
  if (rgb.hasAlphaChannel()) {
    QImage flat(rgb.size(), QImage::Format_RGB888);
    flat.fill(Qt::black);
    QPainter p(&flat);
    p.drawImage(0, 0, rgb);
    p.end();
    rgb = flat;
  } else {
    rgb = rgb.convertToFormat(QImage::Format_RGB888);
  }
  Bitmap b(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(b.Row(y), rgb.constScanLine(y), 3 * static_cast<size_t>(rgb.width()));
  return b;
}

QImage ToImage(const Bitmap& bitmap) {
  QImage img(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(img.scanLine(y), bitmap.Row(y), 3 * static_cast<size_t>(bitmap.Width()));
  return img;
}

std::optional<Bitmap> ReadPicture(const std::string& path, std::string* error) {
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull()) {
    *error = "cannot read picture " + path + ": " + reader.errorString().toStdString();
    return std::nullopt;
  }
  return FromImage(image);
}

bool WritePng(const Bitmap& bitmap, const std::string& path, std::string* error) {
  if (bitmap.IsEmpty()) {
    *error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  QImageWriter writer(QString::fromStdString(path), "png");
  if (!writer.write(ToImage(bitmap))) {
    *error = "cannot write " + path + ": " + writer.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace tovrin::tools
