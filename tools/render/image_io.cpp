/*
 * Moves pictures between files, Qt images and the engine's Bitmap, at three bytes a pixel. Reading
 * decodes the file and flattens it through FromImage; writing takes a Bitmap through ToImage to
 * WriteImage, which settles the format from the path before it opens the file. Read and write
 * failures come back as an empty or false result with the reason in `error`, which is left alone
 * on success.
 */
#include "tools/render/image_io.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <cstring>

#include "picture/decode.h"

namespace tovrin::tools {

Bitmap FromImage(const QImage& image) {
  QImage rgb = image;
  if (rgb.hasAlphaChannel()) {
    // Painting over black blends by alpha, so white at alpha 128 becomes a mid grey of about 128.
    // A plain format conversion would not blend.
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
  // Rows are copied one at a time because QImage pads its scan lines to a multiple of four bytes:
  // 5 pixels fill 15 bytes of a 16-byte line.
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
  try {
    return FromImage(DecodePictureFile(QString::fromStdString(path)).image);
  } catch (const PictureError& e) {
    *error = "cannot read picture " + path + ": " + e.what();
    return std::nullopt;
  }
}

std::string OutputFormat(const std::string& path, std::string* error) {
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  if (suffix == "png" || suffix == "bmp" || suffix == "ppm") return suffix.toStdString();
  // Both spellings give one name, so the JPEG quality test in WriteImage needs to look for "jpg"
  // alone.
  if (suffix == "jpg" || suffix == "jpeg") return "jpg";
  *error = "cannot write " + path + ": the extension must be .png, .bmp, .jpg, .jpeg or .ppm";
  return {};
}

bool WriteImage(const QImage& image, const std::string& path, std::string* error) {
  const std::string format = OutputFormat(path, error);
  if (format.empty()) return false;
  if (image.isNull()) {
    *error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  QImageWriter writer(QString::fromStdString(path), QByteArray::fromStdString(format));
  // The toolkit maps PNG quality q to zlib level (100 - q) * 9 / 91: 80
  // gives level 1, several times faster than the default level for a file
  // about a tenth larger.
  if (format == "png") writer.setQuality(80);
  if (format == "jpg") writer.setQuality(92);
  if (!writer.write(image)) {
    *error = "cannot write " + path + ": " + writer.errorString().toStdString();
    return false;
  }
  return true;
}

bool WritePicture(const Bitmap& bitmap, const std::string& path, std::string* error) {
  if (bitmap.IsEmpty()) {
    *error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  return WriteImage(ToImage(bitmap), path, error);
}

}  // namespace tovrin::tools
